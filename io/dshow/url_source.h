#pragma once
// The program's own media-graph source for files on network servers:
// "ftp", "gopher", "http" and "https" addresses (the framework has no
// source of the first two), read through the network transfer of
// io/url_transfer.h, so that a stop ends a wait on any server at once.
// Registered with the program's other elements, it handles those addresses
// for the decoding bin. An FTP file is seekable (its size is known and a
// transfer starts at any offset), an HTTP file when its server sends byte
// ranges; a gopher server always sends the whole file, so a gopher source
// is never seekable and refuses every seek.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

typedef struct _GstElement GstElement;

namespace UrlSource {

inline constexpr const char* kUrlSourceFactoryName = "tovrinurlsrc";

// Registers the element (once per process); false when that failed.
bool RegisterUrlSource();

// Stops every network source inside a bin: a transfer it waits on ends at
// once, and it starts none from now on (the graph is being torn down).
void InterruptUrlSources(GstElement* bin);

// Watches an owner's stop flag while a graph starts (its sources connect
// in the starting thread) and interrupts the bin's network sources once the
// flag is raised. No flag: nothing to watch.
class TStartWatch {
 public:
  TStartWatch(GstElement* bin, const std::atomic<bool>* stop);
  ~TStartWatch() { Finish(); }
  TStartWatch(const TStartWatch&) = delete;
  TStartWatch& operator=(const TStartWatch&) = delete;
  // The start is over: the watch ends.
  void Finish();

 private:
  static void OnSourceSetup(GstElement* decoder, GstElement* source, void* watch);

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  bool m_bDone = false;
  bool m_bStopped = false;
  std::vector<GstElement*> m_Sources;  // network sources made while starting (held)
  std::vector<std::pair<GstElement*, unsigned long>> m_Handlers;  // (held)
  std::thread m_Thread;
};

}  // namespace UrlSource
