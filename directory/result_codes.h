#pragma once

#include <cstdint>

namespace dsvalcpy::directory {

// Every result of a client-library call: 0 on success, otherwise a negative code.
using ResultCode = std::int32_t;

inline constexpr ResultCode kSuccess = 0;

// Codes the command reacts to.
inline constexpr ResultCode kNoSuchObject = -601;     // the object is not (yet) known
inline constexpr ResultCode kNoSuchValue = -602;      // a stream attribute holds no value (yet)
inline constexpr ResultCode kNoSuchAttribute = -603;  // the object holds no value of the attribute
// A put that does not fit the buffer. The client library's own code (it lists it with
// its codes), named here because the command tells it apart before the clear.
inline constexpr ResultCode kBufferFull = -711;

// The command's own code, which no client library gives.
// A read whose reply did not hold every value: following replies were not requested.
inline constexpr ResultCode kReplyIncomplete = -700;

// Every code above but kSuccess, for the check that no two folders' codes collide.
inline constexpr ResultCode kDirectoryCodes[] = {kNoSuchObject, kNoSuchValue, kNoSuchAttribute,
                                                 kReplyIncomplete};

}  // namespace dsvalcpy::directory
