// kelo-replay: plays a journal back and prints the event array of every
// command, one per line. A host that saved the journal of a drive where
// something went wrong can reproduce the drive exactly with it.
//
//   kelo-replay drive.journal      (or the journal on standard input)
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "controller/replay.h"

int main(int argc, char** argv) {
  std::string text;
  if (argc > 2 ||
      (argc == 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help"))) {
    std::cerr << "usage: kelo-replay [JOURNAL]\n"
                 "Replays a journal taken with kelo_journal_take and prints the event array\n"
                 "of every command, one per line. Without a file, reads standard input.\n";
    return 2;
  }
  if (argc == 2) {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
      std::cerr << "kelo-replay: cannot read " << argv[1] << "\n";
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
  } else {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  kelo::Result<std::vector<std::string>> r = kelo::replay_journal(text);
  if (!r) {
    std::cerr << "kelo-replay: " << r.error() << "\n";
    return 1;
  }
  for (const std::string& line : *r) std::cout << line << '\n';
  return 0;
}
