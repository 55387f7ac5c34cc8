#include "ShowTarget.h"

#include "ShowCommands.h"

namespace {

ShowTarget Minimised(ShowTarget target)
{
    target.shown = Shown::Iconic;
    return target;
}

ShowTarget Maximised(ShowTarget target)
{
    target.shown = Shown::Normal;
    target.fMaximised = true;
    target.activation = Activation::Activate;
    return target;
}

// Restore, normal and default: an iconic window comes back as it was before,
// maximised or not; any other comes back to its normal size.
ShowTarget Restored(ShowTarget target)
{
    if (target.shown != Shown::Iconic)
        target.fMaximised = false;
    target.shown = Shown::Normal;
    target.activation = Activation::Activate;
    return target;
}

// Show-no-activate: at its normal size, even from iconic and maximised, and not activated.
ShowTarget ShownAtNormalSize(ShowTarget target)
{
    target.shown = Shown::Normal;
    target.fMaximised = false;
    return target;
}

// Show and show-NA: in its current state, so an iconic window stays iconic.
ShowTarget ShownAsItIs(ShowTarget target, Activation activation)
{
    if (target.shown == Shown::Iconic)
        return target;
    target.shown = Shown::Normal;
    if (activation == Activation::Activate)
        target.activation = activation;
    return target;
}

ShowTarget Hidden(ShowTarget target)
{
    target.shown = Shown::Withdrawn;
    return target;
}

} // namespace

ShowTarget TargetAfter(const ShowTarget& target, int nCmdShow)
{
    switch (nCmdShow) {
    case SW_HIDE:
        return Hidden(target);
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        return Minimised(target);
    case SW_SHOWMAXIMIZED:
        return Maximised(target);
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        return Restored(target);
    case SW_SHOWNOACTIVATE:
        return ShownAtNormalSize(target);
    case SW_SHOW:
        return ShownAsItIs(target, Activation::Activate);
    case SW_SHOWNA:
        return ShownAsItIs(target, Activation::Leave);
    default:
        return target;   // not a show command: nothing to do, as Windows refuses it
    }
}

bool Activates(const ShowTarget& target)
{
    return target.shown == Shown::Normal && target.activation == Activation::Activate;
}

bool NeedsRequests(const ShowTarget& from, const ShowTarget& to)
{
    if (to.shown != from.shown)
        return true;
    return to.shown != Shown::Withdrawn && (to.fMaximised != from.fMaximised || Activates(to));
}
