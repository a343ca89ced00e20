#pragma once

#include "directory/result_codes.h"

namespace dsvalcpy::client {

using directory::ResultCode;

// The client library's own codes. Each is negative and distinct; the README lists them.

// Object names.

inline constexpr ResultCode kMalformedName = -701;  // empty component, type without value, ...
inline constexpr ResultCode kAmbiguousName = -702;  // a name that matches two objects
inline constexpr ResultCode kNameTooLong = -703;    // object name over 1023, attribute over 259

// Order of use: the client must be started, and the tables loaded, before contexts exist.
inline constexpr ResultCode kClientNotStarted = -704;
inline constexpr ResultCode kUnicodeTablesNotLoaded = -705;

// Arguments: a null pointer, a reserved argument that is not null, an information type or
// flag this library does not serve, a buffer size outside 64 to kBufferSize, an empty
// attribute name.
inline constexpr ResultCode kBadArgument = -706;

// Handles.
inline constexpr ResultCode kUnknownContext = -707;  // never created, or already released
inline constexpr ResultCode kUnknownBuffer = -708;   // never allocated, or already released

// Buffers.
inline constexpr ResultCode kBufferNotInitialized = -709;          // no NWDSInitBuf, nor a reply
inline constexpr ResultCode kBufferWrongOperation = -710;          // holds another operation's data
inline constexpr ResultCode kBufferFull = directory::kBufferFull;  // the put does not fit
inline constexpr ResultCode kBufferEnd = -712;                     // a get past the last item
inline constexpr ResultCode kBufferCorrupt = -713;  // bytes that are not a valid layout

// Syntaxes and values.
inline constexpr ResultCode kUnknownSyntax = -714;   // a syntax id this library does not know
inline constexpr ResultCode kSyntaxMismatch = -715;  // not the syntax of the attribute
inline constexpr ResultCode kInvalidValue = -716;    // bytes that are no value of the syntax

// Changes, reads and streams.
inline constexpr ResultCode kBadChangeKind = -717;       // neither add value nor remove attribute
inline constexpr ResultCode kBadStreamMode = -718;       // neither read nor write
inline constexpr ResultCode kUnknownAttribute = -719;    // a name the tree's schema does not know
inline constexpr ResultCode kChangeWithoutValue = -720;  // add change and its value not paired
inline constexpr ResultCode kBadIterationHandle = -721;  // not a point a read handed back
inline constexpr ResultCode kResultTooLong = -722;       // the tree's answer does not fit the field
inline constexpr ResultCode kValueTooLarge = -723;       // one value larger than a whole reply
inline constexpr ResultCode kStreamFailed = -724;        // the stream's bytes could not be reached

// Every code above, for the check that no two folders' codes collide.
inline constexpr ResultCode kClientCodes[] = {
    kMalformedName,          kAmbiguousName,        kNameTooLong,      kClientNotStarted,
    kUnicodeTablesNotLoaded, kBadArgument,          kUnknownContext,   kUnknownBuffer,
    kBufferNotInitialized,   kBufferWrongOperation, kBufferFull,       kBufferEnd,
    kBufferCorrupt,          kUnknownSyntax,        kSyntaxMismatch,   kInvalidValue,
    kBadChangeKind,          kBadStreamMode,        kUnknownAttribute, kChangeWithoutValue,
    kBadIterationHandle,     kResultTooLong,        kValueTooLarge,    kStreamFailed};

}  // namespace dsvalcpy::client
