#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <initializer_list>

#include "platform/process_environment.h"
#include "platform/process_start.h"

namespace dsvalcpy::platform {

// On this system a closed standard stream is one the process was started without (a GUI
// parent, or a handle closed by the caller): it is pointed at NUL, so that what would be
// printed there goes nowhere instead of into the next file opened. There is no SIGPIPE:
// a write to a pipe whose reader has gone fails with an error the call reports.
//
// Output is UTF-8 throughout. A console shows it as such once its output code page is
// UTF-8 (set here, for the console the process prints to); redirected to a file or pipe,
// the bytes are the UTF-8 as they are. The standard streams stay in text mode, so that each
// line ends in CR LF as a console program's lines do.
bool PrepareProcess() {
  struct Stream {
    std::FILE* file;
    const char* mode;
  };
  for (const Stream stream : {Stream{stdin, "rb"}, Stream{stdout, "w"}, Stream{stderr, "w"}}) {
    const int descriptor = ::_fileno(stream.file);
    if (descriptor >= 0 && ::_get_osfhandle(descriptor) >= 0) continue;
    if (std::freopen("NUL", stream.mode, stream.file) == nullptr) return false;
  }
  UseUtf8Console();
  return true;
}

}  // namespace dsvalcpy::platform
