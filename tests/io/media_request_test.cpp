#include "io/media_request.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "io/codecs/mng_session.h"

namespace {

using namespace ZarnTypes;

TEST(MediaRequest, FailureIsReportedThreeWaysAndSuccessClearsIt) {
  TMediaRequest request;
  EXPECT_FALSE(FailRequest(request, MEDIA_ERR_DSHOW_SESSION));
  EXPECT_FALSE(request.bSuccess);
  EXPECT_EQ(request.eError, 15);

  request.bSuccess = true;  // a stale flag from an earlier call
  EXPECT_FALSE(FailRequest(request, MEDIA_ERR_READ_PNG));
  EXPECT_FALSE(request.bSuccess);
  EXPECT_EQ(request.eError, 7);

  EXPECT_TRUE(SucceedRequest(request));
  EXPECT_TRUE(request.bSuccess);
  EXPECT_EQ(request.eError, MEDIA_ERR_NONE);
}

TEST(MediaRequest, ParameterBlockOnlyUnderTheRequiredTag) {
  TSourceParams params;
  TMediaRequest request;
  request.pParams = &params;

  struct TCase {
    TMediaRequestTag tag;
    TMediaRequestTag required;
    bool found;
  };
  const TCase cases[] = {
      {MEDIA_REQ_DSHOW_SOURCE, MEDIA_REQ_DSHOW_SOURCE, true},
      {MEDIA_REQ_NONE, MEDIA_REQ_DSHOW_SOURCE, false},  // a plain still request handed to a session
      {MEDIA_REQ_MNG, MEDIA_REQ_DSHOW_SOURCE, false},
      {MEDIA_REQ_PNG, MEDIA_REQ_PNG, true},
      {MEDIA_REQ_PNG, MEDIA_REQ_TIFF, false},
      {MEDIA_REQ_NONE, MEDIA_REQ_NONE, false},  // no tag, no block
  };
  for (const TCase& c : cases) {
    request.eTag = c.tag;
    EXPECT_EQ(RequestParams(request, c.required) != nullptr, c.found) << c.tag << " for " << c.required;
  }

  request.eTag = MEDIA_REQ_DSHOW_SOURCE;
  EXPECT_EQ(SourceParamsOf(request), &params);
  request.pParams = nullptr;
  EXPECT_EQ(SourceParamsOf(request), nullptr);
}

// The tag and the block's own kind must agree: a block is never read as a
// record of another kind, whatever the tag says.
TEST(MediaRequest, ABlockIsNeverTakenForAnotherKindOfBlock) {
  TSourceParams source;
  MngMgr::TMngParams mng;
  struct TCase {
    const char* what;
    TMediaRequestTag tag;
    bool mngBlock;
    bool sourceFound;
    bool mngFound;
  };
  const TCase cases[] = {
      {"a media-graph block under its tag", MEDIA_REQ_DSHOW_SOURCE, false, true, false},
      {"an MNG block under its tag", MEDIA_REQ_MNG, true, false, true},
      {"an MNG block under the media-graph tag", MEDIA_REQ_DSHOW_SOURCE, true, false, false},
      {"a media-graph block under the MNG tag", MEDIA_REQ_MNG, false, false, false},
  };
  for (const TCase& c : cases) {
    TMediaRequest request;
    request.eTag = c.tag;
    if (c.mngBlock)
      request.pParams = &mng;
    else
      request.pParams = &source;
    EXPECT_EQ(SourceParamsOf(request) != nullptr, c.sourceFound) << c.what;
    EXPECT_EQ(RequestBlock<MngMgr::TMngParams>(request, MEDIA_REQ_MNG) != nullptr, c.mngFound) << c.what;
  }

  // The extension of a media-graph block likewise: a DVD's directory record
  // is no device's property-page record.
  TDvdDirectoryRecord directory;
  source.pExtension = &directory;
  EXPECT_EQ(source.pExtension.Get<TDvdDirectoryRecord>(), &directory);
  EXPECT_EQ(source.pExtension.Get<DVGraph::TDeviceConfigRecord>(), nullptr);
  source.pExtension = nullptr;
  EXPECT_EQ(source.pExtension.Get<TDvdDirectoryRecord>(), nullptr);
}

// A DVD command's record from a sender that keeps it untyped is typed by
// the command's code: the session reads it only as that kind, and a record
// of another kind (a text for a path, a list for a volume) is not read.
TEST(MediaRequest, ADvdCommandsRecordIsTakenOnlyAsTheKindItsCodeNames) {
  TDvdVolumeInfo volume;
  TDvdStreamList list;
  std::string text;
  struct TCase {
    TDvdCommand command;
    void* record;
    bool volume;
    bool list;
    bool text;
    bool path;
  };
  const TCase cases[] = {
      {DVD_CMD_TITLE_LIST, &volume, true, false, false, false},
      {DVD_CMD_NAVIGATE, &volume, true, false, false, false},
      {DVD_CMD_AUDIO_LIST, &list, false, true, false, false},
      {DVD_CMD_SELECT_ANGLE, &list, false, true, false, false},
      {DVD_CMD_AUDIO_TEXT, &text, false, false, true, false},
      {DVD_CMD_ALL_TEXTS, &text, false, false, true, false},
      {DVD_CMD_SAVE_PICTURE, &text, false, false, false, true},
      {DVD_CMD_ROOT_MENU, &list, false, false, false, false},  // a command without a record
      {DVD_CMD_NAVIGATE, nullptr, false, false, false, false},
  };
  for (const TCase& c : cases) {
    TDvdRequest request;
    request.nCommand = c.command;
    request.pParameters = DvdParametersOf(c.command, c.record);
    EXPECT_EQ(request.pParameters.Get<TDvdVolumeInfo>() != nullptr, c.volume) << c.command;
    EXPECT_EQ(request.pParameters.Get<TDvdStreamList>() != nullptr, c.list) << c.command;
    EXPECT_EQ(request.pParameters.Get<std::string>() != nullptr, c.text) << c.command;
    EXPECT_EQ(request.pParameters.Get<const std::string>() != nullptr, c.path) << c.command;
  }
  // The text a command fills is no path to write to.
  TDvdRequest request;
  request.pParameters = &text;
  EXPECT_EQ(request.pParameters.Get<const std::string>(), nullptr);
}

struct TCallRecord {
  int calls = 0;
  void* context = nullptr;
  TMediaNotify code{};
  TMediaSender sender;
  TMediaNotice data;
  bool answer = false;
};

bool RecordingCallback(void* pContext, TMediaNotify eCode, const TMediaSender* pSender,
                       ZarnTypes::TMediaNotice pData) {
  auto* record = static_cast<TCallRecord*>(pContext);
  ++record->calls;
  record->context = pContext;
  record->code = eCode;
  record->sender = *pSender;
  record->data = pData;
  return record->answer;
}

TEST(MediaRequest, OwnerIsCalledWithTheBlocksSenderAndContext) {
  TCallRecord record;
  TSourceParams params;
  params.nSenderId = 42;  // channel 1's reader
  params.eSenderKind = MEDIA_SENDER_DSHOW;
  params.ePurpose = SRC_STREAM;
  params.pContext = &record;
  params.pCallback = &RecordingCallback;

  TMediaFrameNotice notice;
  for (bool answer : {true, false}) {
    record.answer = answer;
    EXPECT_EQ(NotifyOwner(params, MEDIA_NOTIFY_FRAME, &notice), answer);
  }
  EXPECT_EQ(record.calls, 2);
  EXPECT_EQ(record.context, &record);
  EXPECT_EQ(record.code, MEDIA_NOTIFY_FRAME);
  EXPECT_EQ(record.sender.nSenderId, 42);
  EXPECT_EQ(record.sender.eSenderKind, MEDIA_SENDER_DSHOW);
  EXPECT_EQ(record.sender.ePurpose, SRC_STREAM);
  EXPECT_EQ(record.sender.pContext, &record);
  EXPECT_EQ(record.data.Get<TMediaFrameNotice>(), &notice);

  // The job counter's delta travels in its record, signs included.
  TMediaSender recorder{45, MEDIA_SENDER_RECORDER, SRC_WRITE_STREAM, &record};
  record.answer = true;
  TJobCountChange change{-1};
  EXPECT_TRUE(NotifyOwner(&RecordingCallback, recorder, MEDIA_NOTIFY_JOB_COUNT, &change));
  ASSERT_NE(record.data.Get<TJobCountChange>(), nullptr);
  EXPECT_EQ(record.data.Get<TJobCountChange>()->nDelta, -1);
  EXPECT_EQ(record.sender.eSenderKind, MEDIA_SENDER_RECORDER);

  // Without a callback nothing is called and the answer is no.
  params.pCallback = nullptr;
  EXPECT_FALSE(NotifyOwner(params, MEDIA_NOTIFY_FRAME, &notice));
  EXPECT_EQ(record.calls, 3);
  EXPECT_FALSE(IgnoreMediaNotify(&record, MEDIA_NOTIFY_DEVICE_KIND, &recorder, nullptr));
}

TEST(MediaRequest, FramesAreTakenOnlyFromMediaGraphAndMngSenders) {
  for (std::int32_t kind = 0; kind <= 30; ++kind)
    EXPECT_EQ(IsFrameSenderKind(kind), kind >= 14 && kind <= 16) << kind;
}

TEST(DvdDirectoryRecord, StoresTheDirectoryOnlyWhenItFits) {
  std::array<char, 8> buffer;
  TDvdDirectoryRecord record;
  record.pBuffer = buffer.data();
  record.nBufferSize = static_cast<std::int32_t>(buffer.size());

  buffer.fill('#');
  EXPECT_TRUE(StoreDvdDirectory(record, "/dvd/VI"));  // 7 bytes and the zero
  EXPECT_STREQ(buffer.data(), "/dvd/VI");
  EXPECT_EQ(record.nLength, 7);

  buffer.fill('#');
  EXPECT_FALSE(StoreDvdDirectory(record, "/dvd/VID"));  // one byte too many: nothing cut short
  EXPECT_STREQ(buffer.data(), "");
  EXPECT_EQ(record.nLength, 0);
  EXPECT_EQ(buffer[1], '#');  // nothing written past the terminator

  TDvdDirectoryRecord none;
  EXPECT_FALSE(StoreDvdDirectory(none, "/dvd"));
  none.pBuffer = buffer.data();  // a buffer of no size is never written
  buffer.fill('#');
  EXPECT_FALSE(StoreDvdDirectory(none, ""));
  EXPECT_EQ(buffer[0], '#');
}

// A read's record comes back only as its own kind: a caller asking for
// another reader's record gets none, and a grab's record read from results
// that hold none is the zero block's.
TEST(MediaResults, ARecordIsReadBackOnlyAsItsOwnKind) {
  TMediaResults results;
  EXPECT_TRUE(results.Empty());
  results.Store(JpegMgr::TJpegReadInfo{3, 12});
  ASSERT_NE(results.Get<JpegMgr::TJpegReadInfo>(), nullptr);
  EXPECT_EQ(results.Get<JpegMgr::TJpegReadInfo>()->nColorSpace, 3);
  EXPECT_EQ(results.Get<JpegMgr::TJpegReadInfo>()->nPrecision, 12);
  EXPECT_EQ(results.Get<PngMgr::TPngReadInfo>(), nullptr);
  EXPECT_EQ(results.Get<Jpeg2000Mgr::TJpeg2000ReadInfo>(), nullptr);
  EXPECT_EQ(results.Get<DShowMgr::TGrabResults>(), nullptr);
  const DShowMgr::TGrabResults none = GrabResultsOf(results);
  EXPECT_EQ(none.dFramePeriod, 0.0);
  EXPECT_EQ(none.dDuration, 0.0);
  EXPECT_EQ(none.dFrameIndex, 0.0);

  // A later record takes the place of the earlier one.
  results.Store(DShowMgr::TGrabResults{0.04, 2.0, 17.0});
  EXPECT_EQ(results.Get<JpegMgr::TJpegReadInfo>(), nullptr);
  EXPECT_EQ(GrabResultsOf(results).dFrameIndex, 17.0);
}

// The block the stream format record keeps holds each record's fields at
// their places and zeros everywhere else.
TEST(MediaResults, TheBlockHoldsTheRecordsFieldsAtTheirPlacesAndZerosElsewhere) {
  struct TCase {
    const char* name;
    TMediaResults results;
    std::array<std::int32_t, kMediaResultBlockSize / 4> fields;
  };
  const auto with = [](const auto& record) {
    TMediaResults r;
    r.Store(record);
    return r;
  };
  TiffMgr::TTiffReadResults tiff;
  tiff.nColorCode = 2;
  tiff.nBitsPerSample = 8;
  tiff.nCompression = 5;
  const TCase cases[] = {
      {"none", TMediaResults{}, {}},
      {"jpeg", with(JpegMgr::TJpegReadInfo{4, 8}), {4, 8}},
      {"jpeg 2000", with(Jpeg2000Mgr::TJpeg2000ReadInfo{12, 3}), {12, 3}},
      {"png", with(PngMgr::TPngReadInfo{6, 16, 1}), {6, 16, 1}},
      {"gif", with(GifMgr::TGifReadResults{2, 7}), {2, 0, 0, 7}},
      {"gif without a global map", with(GifMgr::TGifReadResults{1, std::nullopt}), {1}},
      {"tiff without samples per pixel", with(tiff), {0, 2, 0, 8, 0, 5}},
  };
  for (const TCase& c : cases) {
    const TMediaResultBlock block = ResultBlock(c.results);
    for (std::size_t i = 0; i < c.fields.size(); ++i)
      EXPECT_EQ(ResultBlockField(block, i), c.fields[i]) << c.name << ", field " << i;
  }

  // A grab's three doubles lie at the block's start.
  const TMediaResultBlock grab = ResultBlock(with(DShowMgr::TGrabResults{0.04, 2.5, 9.0}));
  double values[3];
  std::memcpy(values, grab.data(), sizeof values);
  EXPECT_EQ(values[0], 0.04);
  EXPECT_EQ(values[1], 2.5);
  EXPECT_EQ(values[2], 9.0);
  for (std::size_t i = 6; i < kMediaResultBlockSize / 4; ++i) EXPECT_EQ(ResultBlockField(grab, i), 0) << i;
}

}  // namespace
