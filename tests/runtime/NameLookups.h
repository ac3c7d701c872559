#pragma once

namespace rt
{
    /** ThreadSanitizer cannot follow the threads glibc starts for getaddrinfo_a
        (glibc creates them out of its sight) and crashes when they allocate
        memory: tests that look names up do not run under it. */
    constexpr bool nameLookupsCrashThreadSanitizer =
#if defined (__SANITIZE_THREAD__)
        true;
#elif defined (__has_feature)
  #if __has_feature (thread_sanitizer)
        true;
  #else
        false;
  #endif
#else
        false;
#endif

    constexpr const char* threadSanitizerSkipReason =
        "name lookups run on threads glibc starts out of ThreadSanitizer's sight, which it cannot follow";
}
