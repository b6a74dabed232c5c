// The decoder's own pictures on their way to the owner, driven by plain
// threads: slots for leases only, and a frame stream of pictures that hands
// each to the owner as the notice's picture, refusing what does not fit.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "io/dshow/elements/frame_handoff.h"
#include "io/dshow/files/frame_stream.h"
#include "media/color_conversion_planes.h"

using namespace DShowMgr;
using ImageColorConversion::TDecodedPicture;
using namespace std::chrono_literals;

namespace {

// A lease that counts its releases.
TFrameLease CountedLease(const std::vector<std::uint8_t>& bytes, std::atomic<int>* pReleases,
                         const TDecodedPicture* pPicture) {
  TFrameLease lease;
  lease.pData = bytes.data();
  lease.nBytes = bytes.size();
  lease.pRelease = [](void* p) { static_cast<std::atomic<int>*>(p)->fetch_add(1); };
  lease.pHandle = pReleases;
  lease.pPicture = pPicture;
  return lease;
}

TEST(FrameHandoffLeasesOnly, NoStorageYetEveryLeaseQueuedAndReleasedOnce) {
  CFrameHandoff handoff;
  ASSERT_TRUE(handoff.Configure(0));
  EXPECT_EQ(handoff.BeginWrite(), nullptr);  // nothing to copy into
  std::vector<std::uint8_t> bytes(64, 7);
  TDecodedPicture picture;
  std::atomic<int> releases{0};
  // More leases than slots, each consumed: the slots come back every time
  // (a refused BeginWrite above kept none).
  for (int n = 0; n < 10; ++n) {
    ASSERT_TRUE(handoff.CommitLease(CountedLease(bytes, &releases, &picture), n * 0.04, n));
    THandoffFrame seen;
    ASSERT_EQ(handoff.WaitAndConsume(1s, [&](const THandoffFrame& f) { seen = f; }),
              CFrameHandoff::WAIT_FRAME);
    EXPECT_TRUE(seen.bLeased);
    EXPECT_EQ(seen.pData, bytes.data());
    EXPECT_EQ(seen.pPicture, &picture);
    EXPECT_EQ(seen.nFrameNumber, n);
    EXPECT_EQ(releases.load(), n + 1);
  }
  // Queued leases go back at a flush and at the stop.
  ASSERT_TRUE(handoff.CommitLease(CountedLease(bytes, &releases, &picture), 1.0, 10));
  handoff.Flush();
  EXPECT_EQ(releases.load(), 11);
  ASSERT_TRUE(handoff.CommitLease(CountedLease(bytes, &releases, &picture), 1.1, 11));
  handoff.Stop();
  EXPECT_EQ(releases.load(), 12);
  EXPECT_FALSE(handoff.CommitLease(CountedLease(bytes, &releases, &picture), 1.2, 12));
  EXPECT_EQ(releases.load(), 13);  // refused: released at once
}

struct TNoticeSeen {
  const TDecodedPicture* pPicture = nullptr;
  const std::uint8_t* pRgbData = nullptr;
  std::int32_t nRgbSize = -1;
  std::int32_t nTopDownStride = -1;
  std::int32_t nBits = 0;
  std::int64_t nFrameNumber = -1;
};

TEST(FrameStreamPictures, APictureReachesTheOwnerAsItIsAndOnlyOneOfTheStreamsSize) {
  constexpr std::int32_t kW = 64, kH = 32;
  TFrameLayout layout = MakeFrameLayout(kW, kH, 24, 0, 0);
  layout.bPictures = true;
  CFrameStream stream;
  stream.SetLayout(layout);
  std::mutex lock;
  std::condition_variable came;
  std::vector<TNoticeSeen> seen;
  ASSERT_TRUE(stream.Start(ZarnTypes::PF_RGB24, true, [&](const ZarnTypes::TMediaFrameNotice& notice) {
    {
      std::lock_guard guard(lock);
      seen.push_back({notice.pDecodedPicture, notice.pRgbData, notice.nRgbSize, notice.nTopDownStride,
                      notice.pHeader ? notice.pHeader->biBitCount : 0, notice.nFrameNumber});
    }
    came.notify_all();
  }));
  std::vector<std::uint8_t> planes(kW * kH * 2, 100);
  TDecodedPicture picture;
  picture.nWidth = kW;
  picture.nHeight = kH;
  picture.pY = planes.data();
  picture.pCb = planes.data() + kW * kH;
  picture.pCr = picture.pCb + kW * kH / 4;
  picture.nYStride = kW;
  picture.nCbStride = picture.nCrStride = kW / 2;
  picture.nMatrixRangeCode = 6;
  std::atomic<int> releases{0};

  TFrameStamp stamp;
  stamp.nIndex = 3;
  ASSERT_TRUE(stream.WriteLease(CountedLease(planes, &releases, &picture), stamp));
  {
    std::unique_lock guard(lock);
    ASSERT_TRUE(came.wait_for(guard, 5s, [&] { return !seen.empty(); }));
  }
  // Refused, and released at once: a picture of another size, one that
  // cannot be converted, rows where pictures are expected, and a copy.
  TDecodedPicture other = picture;
  other.nHeight = kH - 2;
  TDecodedPicture broken = picture;
  broken.nMatrixRangeCode = 9;
  // (Counted apart from the delivered picture, whose lease the stream's
  // thread gives back after the owner's call, at a moment of its own.)
  std::atomic<int> refused{0};
  EXPECT_FALSE(stream.WriteLease(CountedLease(planes, &refused, &other), stamp));
  EXPECT_FALSE(stream.WriteLease(CountedLease(planes, &refused, &broken), stamp));
  EXPECT_FALSE(stream.WriteLease(CountedLease(planes, &refused, nullptr), stamp));
  EXPECT_EQ(refused.load(), 3);
  EXPECT_FALSE(stream.Write(planes.data(), planes.size(), stamp));
  stream.Stop();
  EXPECT_EQ(releases.load(), 1);  // the delivered one too, after the owner's call

  std::lock_guard guard(lock);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].pPicture, &picture);
  EXPECT_EQ(seen[0].pRgbData, nullptr);
  EXPECT_EQ(seen[0].nRgbSize, 0);
  EXPECT_EQ(seen[0].nTopDownStride, 0);
  EXPECT_EQ(seen[0].nBits, 24);
  EXPECT_EQ(seen[0].nFrameNumber, 3);
}

// A stream of rows takes no picture in place of its rows.
TEST(FrameStreamPictures, ARowStreamRefusesAPicture) {
  constexpr std::int32_t kW = 16, kH = 8;
  CFrameStream stream;
  stream.SetLayout(MakeFrameLayout(kW, kH, 24, kW * 4, 4));
  ASSERT_TRUE(stream.Start(ZarnTypes::PF_RGB24, true, [](const ZarnTypes::TMediaFrameNotice&) {}));
  std::vector<std::uint8_t> bytes(kW * kH * 4, 1);
  TDecodedPicture picture;
  picture.nWidth = kW;
  picture.nHeight = kH;
  picture.pY = picture.pCb = picture.pCr = bytes.data();
  picture.nYStride = kW;
  picture.nCbStride = picture.nCrStride = kW / 2;
  picture.nMatrixRangeCode = 3;
  std::atomic<int> releases{0};
  EXPECT_FALSE(stream.WriteLease(CountedLease(bytes, &releases, &picture), TFrameStamp{}));
  EXPECT_EQ(releases.load(), 1);
  stream.Stop();
}

}  // namespace
