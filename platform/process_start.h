#pragma once

namespace dsvalcpy::platform {

// Readies the process before anything opens a file or socket; the entry point calls it
// first.
//
// - Each of descriptors 0, 1 and 2 that is closed is opened onto /dev/null. Otherwise the
//   next file or socket opened would take its number, and the output meant for standard
//   output would be written into it (into the LDAP connection, or into a stream's file).
// - SIGPIPE is ignored, so that a write to a reader or server that has gone fails with an
//   error that the failing call reports, instead of ending the process without a line.
//
// Returns false when a closed descriptor could not be reopened; the caller then stops.
[[nodiscard]] bool PrepareProcess();

}  // namespace dsvalcpy::platform
