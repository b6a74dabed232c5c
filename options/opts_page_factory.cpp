// The program's option pages by kind. A page of a new kind is added with one
// RegisterOptionsPage line here. The toolbar page is the main frame's: the
// frame registers it when it loads (OptsToolbar::RegisterToolbarPage).
#include "options/opts_app_look.h"
#include "options/opts_avi.h"
#include "options/opts_capture_device.h"
#include "options/opts_capture_image.h"
#include "options/opts_direct_show.h"
#include "options/opts_dvd.h"
#include "options/opts_file_browsing.h"
#include "options/opts_file_format.h"
#include "options/opts_general.h"
#include "options/opts_gif.h"
#include "options/opts_jpeg.h"
#include "options/opts_jpeg2000.h"
#include "options/opts_mdi_tabs.h"
#include "options/opts_media_document.h"
#include "options/opts_msg_box.h"
#include "options/opts_open_media_source.h"
#include "options/opts_page.h"
#include "options/opts_pict_in_pict.h"
#include "options/opts_png.h"
#include "options/opts_read_stream.h"
#include "options/opts_reference_frames.h"
#include "options/opts_sampling.h"
#include "options/opts_save_stream.h"
#include "options/opts_tiff.h"
#include "options/opts_transform_2d.h"
#include "options/opts_tree.h"
#include "options/opts_video.h"
#include "options/opts_video_pane.h"
#include "options/opts_wmf.h"

namespace OptsPage {

// Binds each page kind to a lambda that makes a new, parentless page of its class; each line fills
// its own slot, so their order does not matter. Because every RegisterOptionsPage call runs this
// function first, a window that registers its own factory before any other use still ends with its
// factory installed. This holds even for a kind also listed here, since the later registration
// replaces the earlier one.
void RegisterStandardOptionsPages() {
  // Pages live on the UI thread; the flag is set first, so the registrations
  // below (which call back here) return at once.
  static bool done = false;
  if (done) return;
  done = true;
  RegisterOptionsPage(PAGE_GENERAL, [] { return new OptsGeneral::COptsGeneral; });
  RegisterOptionsPage(PAGE_MEDIA_DOCUMENT, [] { return new OptsMediaDocument::COptsMediaDocument; });
  RegisterOptionsPage(PAGE_JPEG, [] { return new OptsJpeg::COptsJpeg; });
  RegisterOptionsPage(PAGE_PNG, [] { return new OptsPng::COptsPng; });
  RegisterOptionsPage(PAGE_GIF, [] { return new OptsGif::COptsGif; });
  RegisterOptionsPage(PAGE_JPEG2000, [] { return new OptsJpeg2000::COptsJpeg2000; });
  RegisterOptionsPage(PAGE_TIFF, [] { return new OptsTiff::COptsTiff; });
  RegisterOptionsPage(PAGE_YUV, [] { return new OptsFileFormat::COptsFileFormat; });
  RegisterOptionsPage(PAGE_REFERENCE_FRAMES, [] { return new OptsReferenceFrames::COptsReferenceFrames; });
  RegisterOptionsPage(PAGE_VIDEO, [] { return new OptsVideo::COptsVideo; });
  RegisterOptionsPage(PAGE_VIDEO_PANE, [] { return new OptsVideoPane::COptsVideoPane; });
  RegisterOptionsPage(PAGE_PIP, [] { return new OptsPictInPict::COptsPictInPict; });
  RegisterOptionsPage(PAGE_SAVE_STREAM, [] { return new OptsSaveStream::CZarnOptsSaveStream; });
  RegisterOptionsPage(PAGE_SAMPLING, [] { return new OptsSaveStreamSampling::COptsSaveStreamSampling; });
  RegisterOptionsPage(PAGE_SAVE_IMAGE, [] { return new OptsCaptureImage::CZarnOptsSaveImage; });
  RegisterOptionsPage(PAGE_AVI, [] { return new OptsAvi::COptsAvi; });
  RegisterOptionsPage(PAGE_WMF, [] { return new OptsWmf::COptsWmf; });
  RegisterOptionsPage(PAGE_TRANSFORM_2D, [] { return new OptsTransform2D::COptsTransform2D; });
  RegisterOptionsPage(PAGE_OPEN_MEDIA_SOURCE, [] { return new OptsOpenMediaSource::COptsOpenMediaSource; });
  RegisterOptionsPage(PAGE_APP_LOOK, [] { return new OptsAppLook::COptsAppLook; });
  RegisterOptionsPage(PAGE_MDI_TABS, [] { return new OptsMDITabs::COptsMDITabs; });
  RegisterOptionsPage(PAGE_MSG_BOX, [] { return new OptsMsgBox::COptsMsgBox; });
  // Both file-browsing kinds come from classes declared in one header, as do the two DVD kinds
  // below.
  RegisterOptionsPage(PAGE_FILES_OF_TYPE, [] { return new OptsFileBrowsing::COptsFilesOfType; });
  RegisterOptionsPage(PAGE_FILE_SORTING, [] { return new OptsFileBrowsing::COptsFileSorting; });
  RegisterOptionsPage(PAGE_READ_STREAM, [] { return new OptsReadStream::COptsReadStream; });
  RegisterOptionsPage(PAGE_DVD, [] { return new OptsDvd::COptsDvd; });
  RegisterOptionsPage(PAGE_DVD_NAVIGATE, [] { return new OptsDvd::COptsDvdNavigate; });
  RegisterOptionsPage(PAGE_DIRECTSHOW, [] { return new OptsDirectShow::COptsDirectShow; });
  // The capture-device pages go through a separate hook in OptsTree, not through this table's
  // kinds, so HasOptionsPage and CreateOptionsPage know nothing of them.
  OptsTree::RegisterDevicePageFactory(&OptsCaptureDevice::CreateDevicePage);
}

}  // namespace OptsPage
