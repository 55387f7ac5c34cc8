#pragma once

// The order in which wlroots' toplevel manager announces the windows there
// are when a client binds it: by creation, one way or the other, depending on
// the wlroots release.
enum class AnnouncementOrder { NewestFirst, OldestFirst };
