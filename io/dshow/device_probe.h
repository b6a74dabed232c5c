#pragma once
// Asking the platform's device providers for their devices, each provider
// on a thread of its own and every question bounded in time.
//
// A provider's probe can wait for ever (PipeWire's waits for a daemon that
// does not answer), and GStreamer holds the provider's lock while it
// probes, so every later call on that provider would wait behind it. Each
// provider is therefore probed on a thread of its own, one probe at a time:
// a search that comes while a probe runs waits for that probe's answer
// (which lists every device of the provider, whatever class the search
// wants), until the bound counted from the probe's start. A probe that is
// not back by then is named once in the log; later searches leave its
// provider out without waiting, until it answers.

#include <chrono>
#include <vector>

struct _GstDevice;

namespace DShowMgr {

// How long a search waits for a provider's probe, counted from the probe's
// start: kDeviceProbeBound unless a test sets another.
inline constexpr std::chrono::milliseconds kDeviceProbeBound{5000};
void SetDeviceProbeBound(std::chrono::milliseconds bound);
std::chrono::milliseconds DeviceProbeBound();

// The devices of the class ("Video/Source", "Audio/Sink", ...; references
// the caller drops), in the order the platform's device monitor lists them:
// by provider rank, a provider that another one that answered stands in for
// left out. Only the provider of that factory name when pOnlyProvider is
// given. GStreamer must be set up.
std::vector<_GstDevice*> ProbeProviders(const char* pClass, const char* pOnlyProvider = nullptr);

// How many searches wait for a probe at this moment.
int ProviderSearchesWaiting();

}  // namespace DShowMgr
