/*
 * Builds what a test joins into a compositor start: a binary, argument lists, environment entries
 * and a configuration text. Nothing here starts a process; the results are strings for the caller
 * to use.
 */
#include "HeadlessCompositors.h"

#include <filesystem>

std::string CopyOfKwin(const std::string& folder, std::string* error)
{
    const std::string copy = folder + "/kwin_wayland";
    std::error_code failure;
    std::filesystem::copy_file("/usr/bin/kwin_wayland", copy, failure);
    if (!failure)
        return copy;
    *error = "cannot copy /usr/bin/kwin_wayland: " + failure.message();
    return {};
}

std::vector<std::string> KwinArguments()
{
    return {"--virtual", "--xwayland", "--width", "1280", "--height", "1024", "--socket", kKwinSocket};
}

std::vector<std::string> AsCompositorUser(const std::vector<std::string>& argv)
{
    const std::string uid = std::to_string(kCompositorUid);
    // setpriv executes what follows its options, so argv goes last, in its own order.
    // --clear-groups is needed because changing the uid and gid leaves the supplementary groups in
    // place.
    std::vector<std::string> command = {"setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups"};
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::vector<std::string> WithHeadlessWlroots(std::vector<std::string> env)
{
    env.insert(env.end(), {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
    return env;
}

std::string SwayConfig(const std::string& xwayland)
{
    return "output HEADLESS-1 resolution 1280x720\nxwayland " + xwayland + "\nfocus_on_window_activation focus\n";
}
