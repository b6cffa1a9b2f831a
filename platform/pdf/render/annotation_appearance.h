// Appearances made for annotations that carry none (no /AP /N), as viewers
// make them: the shape annotations, text markup, ink, free text, the note
// icon and the values of form fields.
#pragma once

#include <optional>
#include <string>

#include "platform/pdf/cos.h"

namespace orvel::pdf::render {

struct MadeAppearance {
    std::string content;  // content stream text in the page's default user space
    CosObject resources;  // the fonts and graphic states it names
};

// The appearance of an annotation without a normal appearance; nullopt for
// the kinds not made here and for annotations that show nothing (no
// points, an empty field, a check box that is off). `form_resources` is
// the document's form resources (/AcroForm /DR), where field fonts are
// looked up after the annotation's own /DR.
std::optional<MadeAppearance> MakeAppearance(const CosObject& annotation,
                                             const CosObject& form_resources);

}  // namespace orvel::pdf::render
