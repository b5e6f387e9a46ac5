// A command line as main receives it, made from words, for the tests that read one in their
// own process.
#pragma once

#include <string>
#include <vector>

struct CommandWords {
  // `program` as argv[0], then `arguments`.
  CommandWords(const std::string& program, const std::vector<std::string>& arguments) {
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words)
      pointers.push_back(word.data());
    pointers.push_back(nullptr);
  }
  CommandWords(const CommandWords&) = delete;
  CommandWords& operator=(const CommandWords&) = delete;

  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return pointers.data(); }

  std::vector<std::string> words;
  std::vector<char*> pointers; // into words, ended by a null, as argv is
};
