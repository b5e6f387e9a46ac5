/*
 * Copies the window's pixels into a toolkit image, turning the row order over, then has the
 * toolkit's PNG writer encode it with the text chunks.
 */
#include "image/window_image.h"

#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPNGWriter.h>

#include <algorithm>

bool WritePng(const WindowImage& image, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& text) {
  vtkNew<vtkImageData> data;
  data->SetDimensions(image.width, image.height, 1);
  data->AllocateScalars(VTK_UNSIGNED_CHAR, 3);
  auto* out = static_cast<unsigned char*>(data->GetScalarPointer());
  // The toolkit's images run bottom row first.
  for (int y = 0; y < image.height; ++y)
    std::copy_n(image.Pixel(0, image.height - 1 - y), 3 * size_t(image.width),
                out + 3 * size_t(y) * image.width);
  vtkNew<vtkPNGWriter> writer;
  writer->SetFileName(path.c_str());
  writer->SetInputData(data);
  for (const auto& [keyword, value] : text)
    writer->AddText(keyword.c_str(), value.c_str());
  writer->Write();
  // Write returns nothing, so a file that cannot be opened or written shows only in the writer's
  // error code.
  return writer->GetErrorCode() == 0;
}
