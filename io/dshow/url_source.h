#pragma once
// The program's own media-graph source for the network services the
// platform's framework has no source of: "ftp" and "gopher" addresses, read
// through the network transfer of io/url_transfer.h. Registered with the
// program's other elements, it handles those addresses for the decoding bin.
// An FTP file is seekable (its size is known and a transfer starts at any
// offset); a gopher server always sends the whole file, so a gopher source
// is never seekable and refuses every seek.

namespace UrlSource {

inline constexpr const char* kUrlSourceFactoryName = "tovrinurlsrc";

// Registers the element (once per process); false when that failed.
bool RegisterUrlSource();

}  // namespace UrlSource
