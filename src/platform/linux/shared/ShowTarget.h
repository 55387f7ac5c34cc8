#pragma once

// Where a run's show commands take a window, as Windows would take it: the
// state a run composes its requests into before anything is sent, so that the
// layer sends only what gets the window from the state it read to this one.

enum class Shown { Withdrawn, Normal, Iconic };

enum class Activation { Leave, Activate };

struct ShowTarget {
    Shown shown = Shown::Withdrawn;
    bool fMaximised = false;
    Activation activation = Activation::Leave;
};

// Where the show command nCmdShow takes a window that the run's requests so far
// have taken to `target`.
ShowTarget TargetAfter(const ShowTarget& target, int nCmdShow);

// Whether a window taken to `target` is asked to become the active window.
bool Activates(const ShowTarget& target);

// Whether `to` differs from the state read, `from`, in anything that a request changes.
bool NeedsRequests(const ShowTarget& from, const ShowTarget& to);
