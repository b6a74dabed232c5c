// Asking the platform's device providers: each on a thread of its own, one
// probe per provider at a time, searches bounded (see device_probe.h).
#include "io/dshow/device_probe.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include <gst/gst.h>

#include "platform/log.h"

namespace DShowMgr {

namespace {

// Read once at the start of each search, so a new bound applies only to searches that start after
// it is set.
std::atomic<std::int64_t> g_nProbeBoundMs{kDeviceProbeBound.count()};

// One probe of one provider, shared by its thread and by every search that joins it; everything
// after began is written by RunProbe under the table's lock and read by searches under that lock.
struct TProviderProbe {
  std::string name;  // the provider's factory name
  std::chrono::steady_clock::time_point began;
  bool bDone = false;
  bool bReported = false;           // named as not answering
  std::vector<std::string> hidden;  // the providers it stands in for, once back
  // Released only when the last holder of the probe (its thread or a search) lets it go; each
  // search takes its own reference on the devices it returns.
  std::vector<GstDevice*> devices;  // references held
  ~TProviderProbe() {
    for (GstDevice* device : devices) gst_object_unref(device);
  }
};

struct TProbeTable {
  std::mutex lock;
  std::condition_variable answered;
  // An entry leaves only when its probe answers or its thread cannot start, so a probe that never
  // answers stays here and every later search joins it instead of starting another.
  std::map<std::string, std::shared_ptr<TProviderProbe>> running;  // probes not back yet
  int nWaiting = 0;                                                // searches waiting for a probe
};

// Never destroyed: a probe's thread may outlive everything else.
TProbeTable& Probes() {
  static auto* table = new TProbeTable;
  return *table;
}

// Runs on a detached thread: the provider call that may block is made without the lock, and the
// provider reference taken by the search is dropped here; only the result is published under the
// lock.
void RunProbe(std::shared_ptr<TProviderProbe> probe, GstDeviceProvider* provider) {
  GList* listed = gst_device_provider_get_devices(provider);
  std::vector<GstDevice*> devices;
  // Each device gets a reference of the probe's own before the list and the references it held are
  // freed.
  for (GList* d = listed; d; d = d->next) devices.push_back(GST_DEVICE(gst_object_ref(d->data)));
  g_list_free_full(listed, gst_object_unref);
  std::vector<std::string> hidden;
  if (gchar** names = gst_device_provider_get_hidden_providers(provider)) {
    for (gchar** h = names; *h; ++h) hidden.emplace_back(*h);
    g_strfreev(names);
  }
  gst_object_unref(provider);
  TProbeTable& table = Probes();
  std::lock_guard lock(table.lock);
  probe->devices = std::move(devices);
  probe->hidden = std::move(hidden);
  probe->bDone = true;
  if (probe->bReported)
    platform::LogLine("The device provider %s answered after all: its devices are listed again",
                      probe->name.c_str());
  const auto it = table.running.find(probe->name);
  // Erases the entry only while it is still this probe's.
  if (it != table.running.end() && it->second == probe) table.running.erase(it);
  table.answered.notify_all();
}

}  // namespace

void SetDeviceProbeBound(std::chrono::milliseconds bound) { g_nProbeBoundMs = bound.count(); }
std::chrono::milliseconds DeviceProbeBound() { return std::chrono::milliseconds(g_nProbeBoundMs.load()); }

std::vector<GstDevice*> ProbeProviders(const char* pClass, const char* pOnlyProvider) {
  const std::chrono::milliseconds bound = DeviceProbeBound();
  TProbeTable& table = Probes();
  std::vector<std::shared_ptr<TProviderProbe>> probes;
  GList* factories = gst_device_provider_factory_list_get_device_providers(GST_RANK_MARGINAL);
  gchar** classes = g_strsplit(pClass, "/", 0);
  for (GList* it = factories; it; it = it->next) {
    GstDeviceProviderFactory* factory = GST_DEVICE_PROVIDER_FACTORY(it->data);
    if (!gst_device_provider_factory_has_classesv(factory, classes)) continue;
    const std::string name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
    if (pOnlyProvider && name != pOnlyProvider) continue;
    // The lock is let go while the provider is fetched, so another search may register the same
    // name meanwhile; the look-up is therefore repeated once the lock is taken again.
    std::unique_lock lock(table.lock);
    const auto running = table.running.find(name);
    if (running != table.running.end()) {
      probes.push_back(running->second);  // join the probe under way
      continue;
    }
    lock.unlock();
    GstDeviceProvider* provider = gst_device_provider_factory_get(factory);
    if (!provider) continue;
    auto probe = std::make_shared<TProviderProbe>();
    probe->name = name;
    probe->began = std::chrono::steady_clock::now();
    lock.lock();
    const auto raced = table.running.find(name);
    if (raced != table.running.end()) {
      // Another search started one meanwhile: share it.
      probes.push_back(raced->second);
      lock.unlock();
      gst_object_unref(provider);
      continue;
    }
    table.running.emplace(name, probe);
    lock.unlock();
    try {
      // The thread gets its own copy of the probe pointer and takes over the provider reference.
      std::thread(RunProbe, probe, provider).detach();
    } catch (const std::system_error&) {
      // No thread to be had: the provider is left out of this search, and
      // the next one asks it again.
      gst_object_unref(provider);
      lock.lock();
      table.running.erase(name);
      lock.unlock();
      continue;
    }
    probes.push_back(std::move(probe));
  }
  g_strfreev(classes);
  gst_plugin_feature_list_free(factories);

  std::vector<GstDevice*> result;
  std::unique_lock lock(table.lock);
  ++table.nWaiting;
  for (const auto& probe : probes)
    table.answered.wait_until(lock, probe->began + bound, [&] { return probe->bDone; });
  --table.nWaiting;
  std::set<std::string> hidden;
  for (const auto& probe : probes)
    if (probe->bDone) hidden.insert(probe->hidden.begin(), probe->hidden.end());
  for (const auto& probe : probes) {
    if (!probe->bDone) {
      if (!probe->bReported) {
        probe->bReported = true;
        platform::LogLine("The device provider %s did not answer within %lld ms: its devices are not listed",
                          probe->name.c_str(), static_cast<long long>(bound.count()));
      }
      continue;
    }
    if (hidden.count(probe->name)) continue;
    for (GstDevice* device : probe->devices)
      if (gst_device_has_classes(device, pClass)) result.push_back(GST_DEVICE(gst_object_ref(device)));
  }
  return result;
}

int ProviderSearchesWaiting() {
  TProbeTable& table = Probes();
  std::lock_guard lock(table.lock);
  // The count may change as soon as the lock is let go.
  return table.nWaiting;
}

}  // namespace DShowMgr
