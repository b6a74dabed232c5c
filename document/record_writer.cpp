#include "document/record_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "media/file_utils.h"
#include "platform/message_sink.h"

namespace RecordWriter {

using namespace ZarnTypes;

namespace {

constexpr const char* kCannotSave = "Can not save image to file\n%s";
// The reason of a failure that left no system error behind.
constexpr const char* kNotEncoded = "the picture could not be encoded";
// The reason of a frame in a format without a picture writer.
constexpr const char* kNoWriter = "its output format has no picture writer";
// The reason of a write given up at a pause or the session's end.
constexpr const char* kWriteHung = "the write did not finish in time";

std::string Format(const char* format, const std::string& text) {
  std::vector<char> out(text.size() + 64);
  std::snprintf(out.data(), out.size(), format, text.c_str());
  return out.data();
}

std::string SystemReason(int error) {
  char buffer[256];
  // The GNU strerror_r answers a text, not always the buffer.
  return strerror_r(error, buffer, sizeof buffer);
}

// "Can not save image to file\n<path>\nChannel <n>: <reason>", the channel
// as the window numbers it.
std::string CannotSave(const std::string& path, int channel, const std::string& reason) {
  return Format(kCannotSave, path) + "\nChannel " + std::to_string(channel + 1) + ": " + reason;
}

// The folder of a file about to be written, made when it is missing: 0, or
// the system's reason it could not be made (a read-only disk, no
// permission), which is the reason the file cannot be written either.
int MakeFolderOf(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? 0 : FileUtils::CreateDirectoryTree(folder);
}

// The frame numbers whose files a recording made, as ranges (first -> last).
class TFrameSet {
 public:
  bool Has(std::int32_t frame) const {
    auto it = m_Ranges.upper_bound(frame);
    if (it == m_Ranges.begin()) return false;
    --it;
    return frame <= it->second;
  }
  void Add(std::int32_t frame) {
    if (Has(frame)) return;
    auto next = m_Ranges.upper_bound(frame);
    std::int32_t first = frame, last = frame;
    if (next != m_Ranges.begin()) {
      auto previous = std::prev(next);
      if (previous->second + 1 == frame) {
        first = previous->first;
        m_Ranges.erase(previous);
      }
    }
    if (next != m_Ranges.end() && next->first == frame + 1) {
      last = next->second;
      m_Ranges.erase(next);
    }
    m_Ranges[first] = last;
  }
  void Clear() { m_Ranges.clear(); }

 private:
  std::map<std::int32_t, std::int32_t> m_Ranges;
};

// Moves the finished private file to its name without replacing a file
// that is there, unless `mayReplace`; 0 or the system's error.
int Publish(const std::string& temporary, const std::string& path, bool mayReplace) {
  if (mayReplace) return std::rename(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the flag: a link cannot replace either.
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      ::unlink(temporary.c_str());
      return 0;
    }
    error = errno;
  }
  return error;
}

std::atomic<std::uint64_t> g_nTemporary{0};

}  // namespace

// One frame of separate files on its way to a writer.
struct CRecordWriter::TWriteJob {
  int channel = 0;
  std::int32_t frameNumber = 0;
  std::string path;
  std::int32_t format = 0;
  TEncoderSettings encoders;
  Dib::TDibSection picture;  // the frame's own copy
};

// The state the writer threads share with the writer.
struct CRecordWriter::TPool {
  struct TChannelState {
    std::int64_t nWritten = 0;
    bool bFailed = false;  // a frame of this session's recording could not be written
    int nInFlight = 0;
    TFrameSet made;  // frames whose files this recording wrote
  };

  std::mutex lock;
  std::condition_variable work;  // writers wait for frames
  std::condition_variable done;  // the pacing thread and the flushes wait for writers
  std::deque<std::unique_ptr<TWriteJob>> queue;
  std::vector<const TWriteJob*> writing;          // taken by a writer
  std::vector<std::unique_ptr<TWriteJob>> spare;  // finished, their pictures kept for reuse
  std::vector<std::thread> threads;
  int nInFlight = 0;  // queued or being written
  int nMaxInFlight = 1;
  int nLive = 0;            // writer threads that have not ended
  bool bStop = false;       // the writers end once the queue is empty
  bool bAbandoned = false;  // the writer let the pool go: nothing more is reported
  bool bNoticeShown = false;
  std::int64_t nWaits = 0;
  std::array<TChannelState, kRecordChannels> channel;
  std::function<void(const TWriteNotice&)> hook;
  Zarn::CZarn* pEngine = nullptr;  // valid until abandoned

  bool PathInFlight(const std::string& path) const {
    for (const auto& job : queue)
      if (job->path == path) return true;
    for (const TWriteJob* job : writing)
      if (job->path == path) return true;
    return false;
  }
  // The info line while the pacing thread waits (under the lock).
  void ShowNotice(bool on) {
    if (bAbandoned || on == bNoticeShown) return;
    bNoticeShown = on;
    if (on)
      pEngine->SetStatusText(kSlowingPlayback);
    else
      pEngine->ClearStatusText(kSlowingPlayback);
  }
  // A frame that could not be written: its channel leaves the recording
  // (under the lock). The report, once per channel, is what this answers;
  // it is shown once the lock is given back.
  std::string Failed(int ch, const std::string& path, const std::string& reason) {
    channel[static_cast<std::size_t>(ch)].bFailed = true;
    if (bAbandoned) return {};
    bool wasRecording = true;
    if (!pEngine->m_Channel[ch].bRecordChannel.compare_exchange_strong(wasRecording, false)) return {};
    return CannotSave(path, ch, reason);
  }
};

namespace {

// Encodes a frame of separate files into a private file beside its name
// and moves it there: 0, or the system's error (-1 with no system error).
int WritePictureFile(const std::string& path, std::int32_t format, const Dib::TDibSection& picture,
                     const TEncoderSettings& settings, SavePicture::CPictureEncoders& encoders,
                     const std::function<bool()>& mayReplace) {
  if (const int folderError = MakeFolderOf(path); folderError != 0) return folderError;
  const std::filesystem::path target(path);
  std::string name(1, '.');
  name.append(target.filename().string());
  name.append(".tovrin-");
  name.append(std::to_string(::getpid()));
  name.push_back('-');
  name.append(std::to_string(g_nTemporary.fetch_add(1)));
  const std::string temporary = (target.parent_path() / name).string();
  // Made here first, so that a folder that cannot take the file says why.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  errno = 0;
  const bool ok = SavePicture::FindFormatWriter(format).eWriter == SavePicture::WRITER_YUV
                      ? SavePicture::SaveBitmapAsYuv(temporary, format, picture)
                      : encoders.Save(temporary, format, picture, settings);
  const int encodeError = errno;
  if (!ok) {
    ::unlink(temporary.c_str());
    return encodeError != 0 ? encodeError : -1;
  }
  int error = Publish(temporary, path, false);
  if (error == EEXIST && mayReplace()) error = Publish(temporary, path, true);
  if (error != 0) ::unlink(temporary.c_str());
  return error;
}

}  // namespace

TRecordSettings SettingsOfRecorder(const SaveStream::CSaveStream& recorder) {
  TRecordSettings s;
  s.nRangeMode = recorder.m_Sampling.nMode;
  s.nFirstFrame = recorder.m_Sampling.nStartFrame;
  s.nLastFrame = recorder.m_Sampling.nEndFrame;
  s.nFormat = recorder.m_eOutputFormat;
  // A one-file format is one file whatever the switch, as the recorder
  // opens it.
  s.bSingleFile = recorder.IsSingleFile();
  s.encoders = recorder.GetEncoderSettings();
  return s;
}

bool FrameInRange(const TRecordSettings& settings, std::int64_t frameNumber) {
  // Only a frame range limits what is recorded; the other modes (every
  // frame, by time) record every frame shown, since the writer has no frame
  // times. The recorder's own pipeline and the Windows Media writer take
  // the same interval (an end equal to the first frame: that frame alone).
  ZarnTypes::TSamplingRecord range;
  range.nMode = settings.nRangeMode;
  range.nStartFrame = settings.nFirstFrame;
  range.nEndFrame = settings.nLastFrame;
  return ZarnTypes::InFrameRange(range, frameNumber);
}

namespace {

TPoolConfig CompleteConfig(TPoolConfig config) {
  if (config.nThreads <= 0) {
    const int processors = static_cast<int>(std::thread::hardware_concurrency());
    config.nThreads = std::clamp(processors - 1, 2, 8);
  }
  if (config.nMaxInFlight <= 0) config.nMaxInFlight = 2 * config.nThreads;
  if (config.flushLimit.count() < 0) config.flushLimit = {};
  return config;
}

// How often a wait for the writers looks at the session's stop.
constexpr std::chrono::milliseconds kStopPoll{20};

}  // namespace

CRecordWriter::CRecordWriter(Zarn::CZarn& engine, VideoPortHub::CVideoPortHub& ports,
                             const std::array<SaveStream::CSaveStream*, kRecordChannels>& recorders,
                             const TPoolConfig& pool)
    : m_Engine(engine),
      m_Ports(ports),
      m_pRecorder(recorders),
      m_Config(CompleteConfig(pool)),
      m_pPool(std::make_shared<TPool>()) {
  m_pPool->pEngine = &m_Engine;
  m_pPool->nMaxInFlight = m_Config.nMaxInFlight;
  // A recorder whose own writer (MNG, Windows Media) could not write takes
  // its channel out of the recording as the failure happens, as a frame
  // written here does: the record button goes off with the message.
  for (std::size_t ch = 0; ch < kRecordChannels; ++ch) {
    if (!m_pRecorder[ch]) continue;
    std::atomic<bool>* record = &m_Engine.m_Channel[ch].bRecordChannel;
    m_pRecorder[ch]->SetJobFailedHandler([record] { record->store(false); });
  }
}

std::shared_ptr<CRecordWriter::TPool> CRecordWriter::Pool() const {
  std::lock_guard<std::mutex> lock(m_PoolLock);
  return m_pPool;
}

void CRecordWriter::Report(const std::string& message) {
  if (!message.empty()) platform::ShowMessage(message);
}

CRecordWriter::~CRecordWriter() { RetirePool(); }

void CRecordWriter::SetSettings(int channel, const TRecordSettings& settings) {
  if (!Valid(channel)) return;
  TChannel& state = m_Channel[static_cast<std::size_t>(channel)];
  std::lock_guard<std::mutex> lock(state.lock);
  state.settings = settings;
}

TRecordSettings CRecordWriter::Settings(int channel) const {
  if (!Valid(channel)) return {};
  const TChannel& state = m_Channel[static_cast<std::size_t>(channel)];
  std::lock_guard<std::mutex> lock(state.lock);
  return state.settings;
}

std::int64_t CRecordWriter::FramesWritten(int channel) const {
  if (!Valid(channel)) return 0;
  const std::shared_ptr<TPool> pool = Pool();
  std::lock_guard<std::mutex> lock(pool->lock);
  return pool->channel[static_cast<std::size_t>(channel)].nWritten;
}

int CRecordWriter::FramesInFlight() const {
  const std::shared_ptr<TPool> pool = Pool();
  std::lock_guard<std::mutex> lock(pool->lock);
  return pool->nInFlight;
}

std::int64_t CRecordWriter::PoolWaits() const {
  const std::shared_ptr<TPool> pool = Pool();
  std::lock_guard<std::mutex> lock(pool->lock);
  return pool->nWaits;
}

void CRecordWriter::SetWriteHook(std::function<void(const TWriteNotice&)> hook) {
  const std::shared_ptr<TPool> pool = Pool();
  std::lock_guard<std::mutex> lock(pool->lock);
  pool->hook = std::move(hook);
}

void CRecordWriter::SetSessionStart(const TRecordStart& start) {
  {
    std::lock_guard<std::mutex> lock(m_StartLock);
    m_Start = start;
  }
  {
    const std::shared_ptr<TPool> pool = Pool();
    std::lock_guard<std::mutex> lock(pool->lock);
    for (TPool::TChannelState& counts : pool->channel) {
      counts.nWritten = 0;
      counts.bFailed = false;
      counts.made.Clear();
    }
  }
  // Named before the session thread starts, so that the recording command
  // finds the session's file name however early it comes.
  for (int ch = 0; ch < kRecordChannels; ++ch) {
    const auto index = static_cast<std::size_t>(ch);
    TChannel& state = m_Channel[index];
    std::lock_guard<std::mutex> lock(state.lock);
    state.settings = start.settings[index];
    // A request of an earlier session is not this one's.
    state.bPrepared = false;
    state.bOpenRequested = false;
    if (!start.bPrepare[index] || !m_pRecorder[index]) continue;
    SaveStream::CSaveStream& recorder = *m_pRecorder[index];
    recorder.m_nSessionNumber = start.nSession + start.nSessionShift[index];
    recorder.m_nRecordingNumber = start.nTake[index];
    recorder.BuildSingleFileName();
  }
}

void CRecordWriter::PrepareRecorders() {
  TRecordStart start;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> lock(m_StartLock);
    start = m_Start;
    hook = m_PrepareHook;
  }
  if (hook) hook();
  for (int ch = 0; ch < kRecordChannels; ++ch) {
    const auto index = static_cast<std::size_t>(ch);
    TChannel& state = m_Channel[index];
    std::lock_guard<std::mutex> lock(state.lock);
    // From here on the recording command opens the recorder itself; what
    // it asked for before is carried out now, before the first frame.
    const bool requested = std::exchange(state.bOpenRequested, false);
    state.bPrepared = true;
    if ((!start.bPrepare[index] && !requested) || !m_pRecorder[index]) continue;
    SaveStream::CSaveStream& recorder = *m_pRecorder[index];
    // An open recorder's writer thread reads its record: it stays as it is.
    if (recorder.IsOpen()) continue;
    Zarn::TEngineChannel& engineChannel = m_Engine.m_Channel[index];
    recorder.m_Session = SaveStream::MakeSession(
        ch, &m_Engine, &engineChannel.bRecorderStop, &engineChannel.bRecorderEnd, &m_Engine.m_bPaused,
        &Zarn::CZarn::EngineOwnerCallback, m_Engine.m_Dpb.m_nWidth[index], m_Engine.m_Dpb.m_nHeight[index],
        m_Engine.m_Dpb.m_ePixelFormat[index]);
    // Only a channel still selected is opened: one taken out of the
    // recording meanwhile (its start refused, or deselected) gets no file.
    if ((m_Engine.m_bRecording.load() || requested) && engineChannel.bRecordChannel.load() &&
        !OpenRecorder(recorder))
      engineChannel.bRecordChannel.store(false);
  }
}

bool CRecordWriter::IsPrepared(int channel) const {
  if (!Valid(channel)) return false;
  const TChannel& state = m_Channel[static_cast<std::size_t>(channel)];
  std::lock_guard<std::mutex> lock(state.lock);
  return state.bPrepared;
}

void CRecordWriter::WithdrawOpenRequest(int channel) {
  if (!Valid(channel)) return;
  TChannel& state = m_Channel[static_cast<std::size_t>(channel)];
  std::lock_guard<std::mutex> lock(state.lock);
  state.bOpenRequested = false;
}

void CRecordWriter::SetPrepareHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lock(m_StartLock);
  m_PrepareHook = std::move(hook);
}

bool CRecordWriter::CloseRecorders() {
  // The frames still on their way are written first.
  bool ok = RetirePool();
  {
    const std::shared_ptr<TPool> pool = Pool();
    std::lock_guard<std::mutex> poolLock(pool->lock);
    for (TPool::TChannelState& counts : pool->channel) {
      if (counts.bFailed) ok = false;
      counts.bFailed = false;
    }
  }
  for (std::size_t ch = 0; ch < kRecordChannels; ++ch) {
    TChannel& state = m_Channel[ch];
    std::lock_guard<std::mutex> lock(state.lock);
    // A command that comes after the session's end opens nothing.
    state.bPrepared = false;
    state.bOpenRequested = false;
    if (m_pRecorder[ch] && !m_pRecorder[ch]->Close()) ok = false;
  }
  return ok;
}

bool CRecordWriter::SetRecorderRecording(bool on, int channel, const TRecordSettings& settings) {
  if (!Valid(channel) || !m_pRecorder[static_cast<std::size_t>(channel)]) return false;
  TChannel& state = m_Channel[static_cast<std::size_t>(channel)];
  SaveStream::CSaveStream& recorder = *m_pRecorder[static_cast<std::size_t>(channel)];
  if (!on) {
    {
      std::lock_guard<std::mutex> lock(state.lock);
      state.bOpenRequested = false;
      // Paused: the file stays open until the session ends.
      if (recorder.IsOpen() && recorder.IsRecording()) recorder.SetRecording(false);
    }
    // The frames shown before the pause are on disk when it returns.
    Flush(channel);
    return true;
  }
  std::lock_guard<std::mutex> lock(state.lock);
  if (recorder.IsOpen()) return recorder.SetRecording(true);
  state.settings = settings;
  if (!state.bPrepared) {
    // The session thread has not given the recorder the channel's frame
    // layout yet: its preparation opens it, before the first frame.
    state.bOpenRequested = true;
    return true;
  }
  return OpenRecorder(recorder);
}

bool CRecordWriter::OpenRecorder(SaveStream::CSaveStream& recorder) {
  // The recording folder may not have been made yet; when it cannot be,
  // the recorder's open names the reason.
  recorder.m_nFolderError = recorder.IsSingleFile() ? MakeFolderOf(recorder.m_sSingleFileName) : 0;
  return recorder.Open();
}

CRecordWriter::TRoute CRecordWriter::RouteLocked(const TChannel& state, int channel,
                                                 std::int32_t frameNumber) const {
  const auto index = static_cast<std::size_t>(channel);
  const TRecordSettings& s = state.settings;
  if (!m_Engine.m_Channel[index].bRecordChannel.load() || s.bGraphRecording) return ROUTE_NONE;
  if (!FrameInRange(s, frameNumber)) return ROUTE_NONE;
  const SaveStream::CSaveStream* recorder = m_pRecorder[index];
  if (!recorder) return ROUTE_INLINE;  // reported as a failure
  // A recorder with its own writer thread records the engine's frames.
  if (recorder->IsPipelineRunning()) return ROUTE_NONE;
  const SavePicture::TPictureWriter writer = SavePicture::FindFormatWriter(s.nFormat).eWriter;
  // One MNG or Windows Media file is only ever written by the recorder's
  // own writer thread (which may have finished before the last frames are
  // shown).
  if (s.bSingleFile && writer != SavePicture::WRITER_YUV) return ROUTE_NONE;
  if (s.bSingleFile || writer == SavePicture::WRITER_NONE) return ROUTE_INLINE;
  return ROUTE_POOL;
}

void CRecordWriter::FrameShown(int channel, std::int32_t frameNumber) {
  if (!Valid(channel) || !m_Engine.m_bRecording.load()) return;
  const auto index = static_cast<std::size_t>(channel);
  TChannel& state = m_Channel[index];
  const auto takes = [&] {
    // Looked at under the lock: a pause that took the lock after clearing
    // the switch is never followed by a write.
    if (!m_Engine.m_bRecording.load() || !m_Engine.m_Channel[index].bRecordChannel.load()) return false;
    const SaveStream::CSaveStream* recorder = m_pRecorder[index];
    if (!recorder) return false;
    // One output file: only into a recording that is open and not paused.
    return !state.settings.bSingleFile || (recorder->IsOpen() && recorder->IsRecording());
  };
  {
    std::lock_guard<std::mutex> lock(state.lock);
    if (!takes()) return;
    switch (RouteLocked(state, channel, frameNumber)) {
      case ROUTE_NONE: return;
      case ROUTE_INLINE: WriteLocked(state, channel, frameNumber); return;
      case ROUTE_POOL: break;
    }
  }

  // A frame of separate files: a place in the pool first (the only wait of
  // the pacing thread, while the writers are behind), outside the channel's
  // lock so that a pause is never held up by it.
  const std::shared_ptr<TPool> pool = Pool();
  std::unique_ptr<TWriteJob> job;
  {
    std::unique_lock<std::mutex> lock(pool->lock);
    if (pool->threads.empty()) {
      pool->bStop = false;
      try {
        for (int i = 0; i < m_Config.nThreads; ++i) {
          pool->threads.emplace_back(&CRecordWriter::WriterThread, pool);
          ++pool->nLive;
        }
      } catch (const std::system_error&) {
        // Fewer writers than asked for: those that started do the work.
      }
      if (pool->threads.empty()) {
        const std::string report = pool->Failed(channel, "", SystemReason(EAGAIN));
        lock.unlock();
        Report(report);
        return;
      }
    }
    if (pool->nInFlight >= m_Config.nMaxInFlight) {
      ++pool->nWaits;
      pool->ShowNotice(true);
      while (pool->nInFlight >= m_Config.nMaxInFlight) {
        // A stop ends the wait: the session no longer records.
        if (m_Engine.StopRequested()) return;
        pool->done.wait_for(lock, kStopPoll);
      }
    }
    ++pool->nInFlight;
    if (!pool->spare.empty()) {
      job = std::move(pool->spare.back());
      pool->spare.pop_back();
    }
  }
  // The place is given back unless the frame is handed over.
  struct TPlace {
    TPool& pool;
    bool held = true;
    ~TPlace() {
      if (!held) return;
      std::lock_guard<std::mutex> lock(pool.lock);
      --pool.nInFlight;
      pool.done.notify_all();
    }
  } place{*pool};
  if (!job) job = std::make_unique<TWriteJob>();

  std::lock_guard<std::mutex> lock(state.lock);
  if (!takes() || RouteLocked(state, channel, frameNumber) != ROUTE_POOL) return;
  const TRecordSettings& s = state.settings;
  SaveStream::CSaveStream* recorder = m_pRecorder[index];
  const char* name = recorder->GetOutputFileName(frameNumber);
  job->channel = channel;
  job->frameNumber = frameNumber;
  job->path = name ? name : "";
  job->format = s.nFormat;
  job->encoders = s.encoders;
  VideoPort::TPicture hold;
  const Dib::TDibSection* source = SourcePicture(s, channel, hold, job->picture);
  if (!source || job->path.empty()) {
    std::string report;
    {
      std::lock_guard<std::mutex> poolLock(pool->lock);
      report = pool->Failed(channel, job->path, kNotEncoded);
    }
    Report(report);
    return;
  }
  // The frame's own copy: the writer reads it while the pane moves on.
  if (source != &job->picture) job->picture = *source;

  std::unique_lock<std::mutex> poolLock(pool->lock);
  // A file of the same name still being written (a frame shown again after
  // a seek back) is finished first, so that the later frame is the one kept.
  while (pool->PathInFlight(job->path)) {
    if (m_Engine.StopRequested()) return;
    pool->done.wait_for(poolLock, kStopPoll);
  }
  ++pool->channel[index].nInFlight;
  pool->queue.push_back(std::move(job));
  place.held = false;
  pool->work.notify_one();
}

void CRecordWriter::WriterThread(std::shared_ptr<TPool> pool) {
  SavePicture::CPictureEncoders encoders;
  std::unique_lock<std::mutex> lock(pool->lock);
  for (;;) {
    pool->work.wait(lock, [&] { return pool->bStop || !pool->queue.empty(); });
    if (pool->queue.empty()) break;
    std::unique_ptr<TWriteJob> job = std::move(pool->queue.front());
    pool->queue.pop_front();
    pool->writing.push_back(job.get());
    const std::function<void(const TWriteNotice&)> hook = pool->hook;
    lock.unlock();

    if (hook) hook(TWriteNotice{job->channel, job->frameNumber, job->path});
    const auto ch = static_cast<std::size_t>(job->channel);
    const int error = WritePictureFile(job->path, job->format, job->picture, job->encoders, encoders, [&] {
      std::lock_guard<std::mutex> check(pool->lock);
      return pool->channel[ch].made.Has(job->frameNumber);
    });

    lock.lock();
    pool->writing.erase(std::find(pool->writing.begin(), pool->writing.end(), job.get()));
    --pool->nInFlight;
    --pool->channel[ch].nInFlight;
    std::string report;
    if (error == 0) {
      ++pool->channel[ch].nWritten;
      pool->channel[ch].made.Add(job->frameNumber);
    } else {
      report = pool->Failed(job->channel, job->path, error > 0 ? SystemReason(error) : kNotEncoded);
    }
    // Caught up: the writers are down to half their bound.
    if (pool->bNoticeShown && 2 * pool->nInFlight <= pool->nMaxInFlight) pool->ShowNotice(false);
    if (static_cast<int>(pool->spare.size()) < pool->nMaxInFlight) pool->spare.push_back(std::move(job));
    pool->done.notify_all();
    if (!report.empty()) {
      // A worker's report is posted, never waited for.
      lock.unlock();
      Report(report);
      lock.lock();
    }
  }
  --pool->nLive;
  pool->done.notify_all();
}

bool CRecordWriter::Flush(int channel) {
  const std::shared_ptr<TPool> pool = Pool();
  std::unique_lock<std::mutex> lock(pool->lock);
  const auto pending = [&] {
    return channel < 0 ? pool->nInFlight > 0 : pool->channel[static_cast<std::size_t>(channel)].nInFlight > 0;
  };
  return pool->done.wait_for(lock, m_Config.flushLimit, [&] { return !pending(); });
}

bool CRecordWriter::RetirePool() {
  const std::shared_ptr<TPool> pool = Pool();
  std::unique_lock<std::mutex> lock(pool->lock);
  pool->bStop = true;
  pool->work.notify_all();
  const bool ended = pool->done.wait_for(lock, m_Config.flushLimit, [&] { return pool->nLive == 0; });
  pool->ShowNotice(false);
  std::vector<std::thread> threads = std::move(pool->threads);
  pool->threads.clear();
  if (ended) {
    pool->bStop = false;
    pool->spare.clear();
    lock.unlock();
    // Every writer has left its loop: the joins end at once.
    for (std::thread& thread : threads) thread.join();
    return true;
  }
  // A write that does not end: reported for each channel it holds, the
  // frames still queued are dropped, and the writers are left to end on
  // their own with the old state; the writer goes on with a fresh one.
  std::vector<std::string> reports;
  for (const TWriteJob* job : pool->writing)
    reports.push_back(pool->Failed(job->channel, job->path, kWriteHung));
  for (const auto& job : pool->queue) reports.push_back(pool->Failed(job->channel, job->path, kWriteHung));
  pool->queue.clear();
  pool->bAbandoned = true;
  auto fresh = std::make_shared<TPool>();
  fresh->pEngine = &m_Engine;
  fresh->nMaxInFlight = m_Config.nMaxInFlight;
  fresh->hook = pool->hook;
  for (std::size_t ch = 0; ch < kRecordChannels; ++ch) {
    fresh->channel[ch].nWritten = pool->channel[ch].nWritten;
    fresh->channel[ch].bFailed = true;
  }
  lock.unlock();
  for (std::thread& thread : threads) thread.detach();
  {
    std::lock_guard<std::mutex> poolLock(m_PoolLock);
    m_pPool = std::move(fresh);
  }
  for (const std::string& report : reports) Report(report);
  return false;
}

const Dib::TDibSection* CRecordWriter::SourcePicture(const TRecordSettings& s, int channel,
                                                     VideoPort::TPicture& hold,
                                                     Dib::TDibSection& composite) const {
  // What the pane shows, rotation included; the reference keeps it whole
  // while it is read.
  hold = m_Ports.Port(channel).FrontBitmap();
  const Dib::TDibSection* source = hold.get();
  if (source && s.pip.bEnabled && s.pip.nMainChannel >= 0 && s.pip.nMainChannel < kRecordChannels &&
      s.pip.nInsetChannel >= 0 && s.pip.nInsetChannel < kRecordChannels) {
    const VideoPort::TPicture main =
        s.pip.nMainChannel == channel ? hold : m_Ports.Port(s.pip.nMainChannel).FrontBitmap();
    const VideoPort::TPicture inset = m_Ports.Port(s.pip.nInsetChannel).FrontBitmap();
    if (main && inset &&
        PipComposite::BuildPipComposite(*main, *inset, s.pip.insetRect,
                                        s.pip.bSourceRect ? &s.pip.sourceRect : nullptr,
                                        PipComposite::StretchModeFromCode(s.pip.nStretchCode), composite))
      source = &composite;
  }
  return source;
}

bool CRecordWriter::WriteRecordedFrame(int channel, std::int32_t frameNumber) {
  if (!Valid(channel)) return false;
  TChannel& state = m_Channel[static_cast<std::size_t>(channel)];
  std::lock_guard<std::mutex> lock(state.lock);
  return WriteLocked(state, channel, frameNumber);
}

bool CRecordWriter::WriteLocked(TChannel& state, int channel, std::int32_t frameNumber) {
  const auto index = static_cast<std::size_t>(channel);
  std::atomic<bool>& recordFlag = m_Engine.m_Channel[index].bRecordChannel;
  const TRecordSettings& s = state.settings;
  if (!recordFlag.load() || s.bGraphRecording) return true;
  if (!FrameInRange(s, frameNumber)) return true;
  SaveStream::CSaveStream* recorder = m_pRecorder[index];
  if (!recorder) return false;
  // A recorder with its own writer thread records the engine's frames.
  if (recorder->IsPipelineRunning()) return true;

  const SavePicture::TFormatWriter writer = SavePicture::FindFormatWriter(s.nFormat);
  const char* name = recorder->GetOutputFileName(frameNumber);
  const std::string path = name ? name : "";
  VideoPort::TPicture hold;
  const Dib::TDibSection* source = SourcePicture(s, channel, hold, state.composite);

  int error = -1;
  if (source && !path.empty() && writer.eWriter != SavePicture::WRITER_NONE) {
    if (s.bSingleFile && writer.eWriter == SavePicture::WRITER_YUV) {
      errno = 0;
      error = recorder->WriteDibSectionYuv(*source) ? 0 : (errno != 0 ? errno : -1);
    } else if (!s.bSingleFile) {
      // The same way as the pool's writers, on this thread; after the
      // frames in flight, so that none of them lands after this one.
      Flush(channel);
      const std::shared_ptr<TPool> pool = Pool();
      SavePicture::CPictureEncoders encoders;
      error = WritePictureFile(path, s.nFormat, *source, s.encoders, encoders, [&] {
        std::lock_guard<std::mutex> check(pool->lock);
        return pool->channel[index].made.Has(frameNumber);
      });
      if (error == 0) {
        std::lock_guard<std::mutex> poolLock(pool->lock);
        pool->channel[index].made.Add(frameNumber);
      }
    }
  }
  const std::shared_ptr<TPool> pool = Pool();
  std::string report;
  {
    std::lock_guard<std::mutex> poolLock(pool->lock);
    if (error == 0) {
      ++pool->channel[index].nWritten;
      return true;
    }
    // The channel leaves the recording at once, and is reported once; the
    // other channels go on. (The recorder refuses a format without a
    // writer when it opens; one that still comes here is said so too.)
    pool->channel[index].bFailed = true;
    report = pool->Failed(channel, path,
                          writer.eWriter == SavePicture::WRITER_NONE ? kNoWriter
                          : error > 0                                ? SystemReason(error)
                                                                     : kNotEncoded);
  }
  Report(report);
  return false;
}

}  // namespace RecordWriter
