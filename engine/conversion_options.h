// What a conversion imports from the pages and how it treats them.
#pragma once

namespace orvel::engine {

enum PDFOcrMode : int {
    kOcrAutomatic = 0,
    kOcrAlways = 1,
    kOcrNever = 2,
};

struct PDFConversionOptions {
    bool import_images = true;
    bool import_paths = true;
    bool import_text = true;
    bool import_shadings = true;
    bool collect_page_images = true;
    bool chain_similar_shapes = true;
    bool remove_hidden_objects = false;
    bool use_media_box = false;
    bool auto_rotate = true;
    bool apply_clips = true;
    int ocr_mode = kOcrAutomatic;
};

}  // namespace orvel::engine
