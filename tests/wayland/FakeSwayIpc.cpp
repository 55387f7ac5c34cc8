/*
 * Puts a relay between a test's clients and a real sway. One thread polls both listening sockets
 * and passes Wayland traffic on itself, in both directions. Each IPC connection gets a thread of
 * its own, which asks the real sway and sends the answer back, changing it only for get_tree and
 * as the current behaviour says. The test's thread and the IPC threads share the behaviour, the
 * recorded commands and the last claimed length under one mutex. A pipe that becomes readable at
 * destruction ends the polls that would otherwise wait without limit.
 */
#include "FakeSwayIpc.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// The magic has no closing zero, so the size is 6 + 8 = 14 bytes: the length is at offset 6 and
// the type at offset 10.
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;
enum : std::uint32_t { kRunCommand = 0, kGetTree = 4 };

sockaddr_un AddressOf(const std::string& path)
{
    // Zeroed first and filled to one byte less than its size, so the path always ends in a zero;
    // it has to fit in that space.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

int Listen(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(path);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

int ConnectTo(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = AddressOf(path);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
        // closed peer into a failed send, where SIGPIPE would end the whole test process.
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ReceiveAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = recv(fd, data, size, 0);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string Header(std::uint32_t length, std::uint32_t type)
{
    std::string header(kHeaderSize, '\0');
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    // Both numbers go in host byte order, copied bytewise because offsets 6 and 10 are not aligned
    // for them.
    std::memcpy(header.data() + sizeof kMagic, &length, 4);
    std::memcpy(header.data() + sizeof kMagic + 4, &type, 4);
    return header;
}

bool ReadMessage(int fd, std::uint32_t& type, std::string& payload)
{
    char header[kHeaderSize];
    if (!ReceiveAll(fd, header, sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, header + sizeof kMagic, 4);
    std::memcpy(&type, header + sizeof kMagic + 4, 4);
    // The payload gets the size the header claims, and the read then blocks until that much has
    // come or the peer closes. A length of 0 succeeds without reading.
    payload.resize(length);
    return ReceiveAll(fd, payload.data(), payload.size());
}

// One request to the real sway's IPC, and its reply's payload.
bool AskRealSway(const std::string& path, std::uint32_t type, const std::string& payload, std::string& reply)
{
    // A connection for each request keeps the replies to different client threads apart.
    const int fd = ConnectTo(path);
    if (fd < 0)
        return false;
    const std::string header = Header(static_cast<std::uint32_t>(payload.size()), type);
    std::uint32_t replyType = 0;
    const bool fOk = SendAll(fd, header.data(), header.size()) && SendAll(fd, payload.data(), payload.size()) &&
                     ReadMessage(fd, replyType, reply);
    close(fd);
    return fOk;
}

// Passes what one end sent, with any descriptors, to the other; false once it closed.
bool Relay(int from, int to)
{
    char data[65536];
    char control[CMSG_SPACE(sizeof(int) * 28)];
    iovec io = {data, sizeof data};
    msghdr message = {};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = recvmsg(from, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return false;
    // The same message is sent on, so its length is cut from the buffer's size to what was
    // received; recvmsg has set the control length likewise.
    io.iov_len = static_cast<std::size_t>(got);
    if (message.msg_controllen == 0)
        message.msg_control = nullptr;
    const bool fSent = sendmsg(to, &message, MSG_NOSIGNAL) == got;
    // recvmsg opened these descriptors in this process, and the receiver gets its own references.
    // Without the close, even after a failed send, they would pile up here.
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        // With 4-byte ints and a CMSG_LEN(0) of 16, a cmsg_len of 24 means (24 - 16) / 4 = 2
        // descriptors.
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            close(fd);
        }
    }
    return fSent;
}

} // namespace

FakeSwayIpc::FakeSwayIpc(const std::string& waylandSocket, const std::string& swaySocket, const std::string& folder)
    : realWayland_(waylandSocket), realIpc_(swaySocket), fakeWayland_(folder + "/wayland-fake"),
      fakeIpc_(folder + "/sway-ipc.fake.sock")
{
    // bind fails on a path that exists, so a leftover socket file goes first.
    unlink(fakeWayland_.c_str());
    unlink(fakeIpc_.c_str());
    waylandListener_ = Listen(fakeWayland_);
    ipcListener_ = Listen(fakeIpc_);
    if (waylandListener_ < 0 || ipcListener_ < 0 || pipe2(wake_, O_CLOEXEC) != 0)
        return;
    // Started last, since the thread uses the listeners and the pipe. A client that connects
    // earlier waits in the listen queue.
    thread_ = std::thread([this] { Serve(); });
    ok_ = true;
}

FakeSwayIpc::~FakeSwayIpc()
{
    // Set before the pipe is written, so a client thread woken by the pipe finds the flag set and
    // leaves its loop.
    fStopping_ = true;
    // Never read: it leaves every wait on the pipe readable.
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t woken = write(wake_[1], "x", 1);
    }
    if (thread_.joinable())
        thread_.join();
    // Only the serving thread adds to this list, so it is walked without a lock once that thread
    // has been joined.
    for (std::thread& client : ipcClients_)
        client.join();
    for (const int fd : {waylandListener_, ipcListener_, wake_[0], wake_[1]}) {
        if (fd >= 0)
            close(fd);
    }
    unlink(fakeWayland_.c_str());
    unlink(fakeIpc_.c_str());
}

void FakeSwayIpc::SetBehaviour(const Behaviour& behaviour)
{
    std::lock_guard<std::mutex> lock(mutex_);
    behaviour_ = behaviour;
    // Cleared under the same lock, so a length from before the change is not taken for one of the
    // new behaviour.
    treeLength_ = 0;
}

std::uint32_t FakeSwayIpc::TreeLength()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return treeLength_;
}

std::vector<std::string> FakeSwayIpc::TakeCommands()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> commands;
    commands.swap(commands_);
    return commands;
}

std::string FakeSwayIpc::RealTree()
{
    std::string tree;
    // Asks the real sway directly, so no behaviour applies and nothing is recorded; the tree stays
    // empty if the connection fails.
    AskRealSway(realIpc_, kGetTree, {}, tree);
    return tree;
}

void FakeSwayIpc::Serve()
{
    // Each relayed Wayland client: its end and the real compositor's.
    std::vector<std::pair<int, int>> relays;
    while (!fStopping_) {
        // Rebuilt each round, with three fixed entries and then two for each relay: relay 1 has
        // its client at index 5 and its real end at 6.
        std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {waylandListener_, POLLIN, 0}, {ipcListener_, POLLIN, 0}};
        for (const auto& [client, real] : relays) {
            fds.push_back({client, POLLIN, 0});
            fds.push_back({real, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) <= 0 || fds[0].revents != 0)
            break;
        // Only the relays polled have revents; one accepted now waits for the next poll.
        const std::size_t polled = relays.size();
        if (fds[1].revents & POLLIN) {
            const int client = accept4(waylandListener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int real = ConnectTo(realWayland_);
            if (client >= 0 && real >= 0)
                relays.emplace_back(client, real);
        }
        if (fds[2].revents & POLLIN) {
            const int client = accept4(ipcListener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                ipcClients_.emplace_back([this, client] { HandleIpcClient(client); });
        }
        for (std::size_t i = 0; i < polled; ++i) {
            const short fromClient = fds[3 + 2 * i].revents;
            const short fromReal = fds[4 + 2 * i].revents;
            // A hang-up also sets revents; Relay then passes on what is still unread, one buffer
            // each round, and fails at the end of the stream.
            const bool fOpen = (fromClient == 0 || Relay(relays[i].first, relays[i].second)) &&
                               (fromReal == 0 || Relay(relays[i].second, relays[i].first));
            if (!fOpen) {
                close(relays[i].first);
                close(relays[i].second);
                // Only marked here, because erasing inside the loop would shift later relays away
                // from their poll entries.
                relays[i] = {-1, -1};
            }
        }
        std::erase_if(relays, [](const std::pair<int, int>& relay) { return relay.first < 0; });
    }
    for (const auto& [client, real] : relays) {
        close(client);
        close(real);
    }
}

void FakeSwayIpc::HandleIpcClient(int client)
{
    std::uint32_t type = 0;
    std::string payload;
    while (!fStopping_ && ReadMessage(client, type, payload)) {
        Behaviour behaviour;
        {
            // The behaviour is copied so that the lock is not held through delays and sends; a
            // change applies from the next request.
            std::lock_guard<std::mutex> lock(mutex_);
            behaviour = behaviour_;
            if (type == kRunCommand)
                commands_.push_back(payload);
        }
        std::string reply;
        if (!AskRealSway(realIpc_, type, payload, reply))
            break;
        if (type != kGetTree) {
            const std::string header = Header(static_cast<std::uint32_t>(reply.size()), type);
            if (!SendAll(client, header.data(), header.size()) || !SendAll(client, reply.data(), reply.size()))
                break;
            continue;
        }
        pollfd wake = {wake_[0], POLLIN, 0};
        if (behaviour.fSilent) {
            // Holds the connection open until the destructor, so the client sees neither an answer
            // nor a close.
            poll(&wake, 1, -1);
            break;
        }
        if (behaviour.rewrite)
            reply = behaviour.rewrite(reply);
        const std::uint32_t length =
            behaviour.claimedLength != 0 ? behaviour.claimedLength : static_cast<std::uint32_t>(reply.size());
        {
            // Recorded before the first byte goes out, so a client that has its reply, or gave up
            // during it, finds the length already there.
            std::lock_guard<std::mutex> lock(mutex_);
            treeLength_ = length;
        }
        const std::string message = Header(length, type) + reply;
        // Pieces count the header too: with a trickle of 256, the first holds 14 header bytes and
        // 242 of payload. A 1000-byte message goes in four pieces, and a delay of 300 ms before
        // each makes 1.2 s.
        const std::size_t piece = behaviour.trickle != 0 ? behaviour.trickle : message.size();
        bool fSent = true;
        for (std::size_t at = 0; fSent && at < message.size(); at += piece) {
            // Serves as the pause: 0 means the delay ran out, anything else ends the sending
            // early.
            if (poll(&wake, 1, static_cast<int>(behaviour.delay.count())) != 0)
                break;
            fSent = SendAll(client, message.data() + at, std::min(piece, message.size() - at));
        }
        if (!fSent)
            break;
    }
    close(client);
}
