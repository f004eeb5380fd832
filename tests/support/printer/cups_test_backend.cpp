// A CUPS backend for tests: forwards each job's bytes unchanged to the printer emulator named
// by the device URI "mvemu://127.0.0.1:<port>". It talks to the loopback address only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

namespace {

bool writeAll(int fd, const char *data, ssize_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 1) {
        std::puts("network mvemu \"Unknown\" \"Melvora printer emulator\"");
        return 0;
    }
    if (argc < 6) {
        std::fputs("Usage: mvemu job-id user title copies options [file]\n", stderr);
        return 1;
    }
    const char *uri = std::getenv("DEVICE_URI");
    const char *prefix = "mvemu://127.0.0.1:";
    if (!uri || std::strncmp(uri, prefix, std::strlen(prefix)) != 0) {
        std::fputs("ERROR: device URI must be mvemu://127.0.0.1:<port>\n", stderr);
        return 1;
    }
    const int port = std::atoi(uri + std::strlen(prefix));
    const int input = argc >= 7 ? ::open(argv[6], O_RDONLY) : 0;
    if (port <= 0 || port > 65535 || input < 0) return 1;

    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        std::fputs("ERROR: emulator unreachable\n", stderr);
        return 1;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0) return 1;
        if (n == 0) break;
        if (!writeAll(sock, buffer, n)) return 1;
    }
    // Like a printer's own end of job: our side closes, then we wait for the printer's close.
    ::shutdown(sock, SHUT_WR);
    while (::read(sock, buffer, sizeof buffer) > 0) {
    }
    ::close(sock);
    return 0;
}
