#pragma once
// Owning handles of the DVD reading library's reader and information files,
// closed by the library's own calls. Only the DVD volume's readers include
// this file.

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <memory>

namespace DShowMgr {

struct TReaderClose {
  void operator()(dvd_reader_t* p) const { DVDClose(p); }
};
struct TIfoClose {
  void operator()(ifo_handle_t* p) const { ifoClose(p); }
};
using TReader = std::unique_ptr<dvd_reader_t, TReaderClose>;
using TIfo = std::unique_ptr<ifo_handle_t, TIfoClose>;

}  // namespace DShowMgr
