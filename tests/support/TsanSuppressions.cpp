// What ThreadSanitizer reports but cannot judge, in every test process built with it.
#if defined(__SANITIZE_THREAD__)
// The C library takes its own time-zone lock in tzset() and in localtime_r(); the sanitizer does
// not see that lock, so a test that sets the zone while a program thread formats a time looks
// like a race on the zone's name.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:tzset_internal\n";
}
#endif
