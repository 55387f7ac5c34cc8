#include "NativeEmacs.h"

#include <unistd.h>

#include <filesystem>

namespace {

// The name of the first entry of the folder that ends with the suffix (any, for an empty one), or nothing.
std::string EntryEndingWith(const std::string& folder, const std::string& suffix)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return name;
    }
    return {};
}

// Where the unpacked packages put each part, for the version they hold.
struct EmacsTree {
    std::string program;    // the link named "emacs"
    std::string dumpFile;   // the .pdmp of the preloaded Lisp
    std::string lisp;
    std::string etc;
    std::string libexec;
};

EmacsTree TreeOf(const std::string& root)
{
    // The version's folder is the only one there.
    const std::string version = EntryEndingWith(root + "/usr/libexec/emacs", "");
    EmacsTree tree;
    tree.program = root + "/usr/bin/emacs";
    tree.libexec = root + "/usr/libexec/emacs/" + version + "/x86_64-linux-gnu";
    const std::string dumpFile = EntryEndingWith(tree.libexec, ".pdmp");
    tree.dumpFile = dumpFile.empty() ? "" : tree.libexec + "/" + dumpFile;
    tree.lisp = root + "/usr/share/emacs/" + version + "/lisp";
    tree.etc = root + "/usr/share/emacs/" + version + "/etc";
    return tree;
}

} // namespace

std::string NativeEmacs::Missing()
{
    const EmacsTree tree = TreeOf(NATIVE_EMACS_ROOT);
    if (access(tree.program.c_str(), X_OK) != 0)
        return "no native Emacs at " + tree.program + " (scripts/install-deps unpacks it from bookworm-backports)";
    if (tree.dumpFile.empty() || access(tree.lisp.c_str(), R_OK) != 0)
        return "the native Emacs under " NATIVE_EMACS_ROOT " is incomplete (run scripts/install-deps again)";
    return {};
}

NativeEmacs::NativeEmacs(const std::vector<std::string>& clientEnvironment)
{
    const EmacsTree tree = TreeOf(NATIVE_EMACS_ROOT);
    std::vector<std::string> env = clientEnvironment;
    env.insert(env.end(), {"EMACSLOADPATH=" + tree.lisp, "EMACSDATA=" + tree.etc, "EMACSDOC=" + tree.etc,
                           "EMACSPATH=" + tree.libexec});
    process_ = ChildProcess({tree.program, "-Q", "--dump-file=" + tree.dumpFile}, env, Streams::Discarded);
}
