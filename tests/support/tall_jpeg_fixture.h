// A damaged picture for tests, benchmarks and fuzz seeds: JPEG data that holds far more
// rows than the image dictionary around it reads.
#pragma once

#include "tests/support/pdf_fixture.h"

namespace orvel::test {

// A side x side CMYK picture /Tall whose JPEG data holds jpeg_width x jpeg_height RGB
// samples instead (as a damaged file's: 640 x 63,760 for a 999 x 999 picture), drawn over
// most of one added US Letter page; returns the page's index.
int AddTallJpegPage(PdfBuilder& pdf, int jpeg_width, int jpeg_height, int side);

}  // namespace orvel::test
