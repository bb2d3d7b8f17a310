// The fake gateway as a program: prints the port it listens on (always on
// 127.0.0.1) and serves until SIGINT or SIGTERM. Options:
//   --port N   listen on port N instead of a free one
//   --key K    the paid account's API key (default "test-key")
//   --delay-ms N  a slow link: every chunk arrives N ms after it was sent,
//                 and a new connection first costs a round trip
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fake_gateway/fake_gateway.h"

int main(int argc, char** argv) {
  lf::fake::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
    } else if (arg == "--key" && i + 1 < argc) {
      options.api_key = argv[++i];
    } else if (arg == "--delay-ms" && i + 1 < argc) {
      options.one_way_delay_ms = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else {
      std::fprintf(stderr, "usage: fake-gateway [--port N] [--key KEY] [--delay-ms N]\n");
      return 2;
    }
  }
  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  lf::fake::FakeGateway gateway(options);
  std::printf("%u\n", static_cast<unsigned>(gateway.port()));
  std::fflush(stdout);
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  return 0;
}
