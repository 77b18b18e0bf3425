#pragma once

#include <string>
#include <vector>

#include "model.hpp"
#include "ostrel_raster/raster.hpp"

namespace ostrel::raster {

struct PdfPage {
    double width, height;  // points
    Drawing drawing;
};

// A document of the pages, each drawing fitted inside the margin; `title`
// may be empty. Fails with the converter's description.
Expected<Bytes, std::string> write_pdf(const std::vector<PdfPage>& pages, double margin, const std::string& title);

}  // namespace ostrel::raster
