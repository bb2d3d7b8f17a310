// The process's local time zone named once at start-up. Call it first in
// main, before any thread exists (it may set an environment variable).
#pragma once

namespace lf {

// When TZ is unset and /etc/localtime is a zone of the system's zone
// folder, sets TZ to that zone's name (the zone stays the same). With TZ
// unset, glibc checks /etc/localtime again on every local-time conversion,
// and libzip converts each entry's time while it reads a central directory:
// about a fifth of opening an archive of thousands of entries. Anything
// else (TZ already set, another kind of /etc/localtime) is left alone.
void name_local_time_zone();

}  // namespace lf
