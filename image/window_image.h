// A window's pixels as the programs and tests hold them, and the PNG file they save them in.
#pragma once

#include <string>
#include <utility>
#include <vector>

// The pixels of a window, top row first, three bytes (red, green, blue) each.
struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* Pixel(int x, int y) const { return &rgb[3 * (size_t(y) * width + x)]; }
};

// Saves the image as a PNG file, with `text` as its text chunks (keyword, value).
bool WritePng(const WindowImage& image, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& text = {});
