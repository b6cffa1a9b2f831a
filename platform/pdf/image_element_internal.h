// Building image elements from image XObjects and inline images; used by the
// content interpreter.
#pragma once

#include <memory>
#include <vector>

#include "platform/pdf/content_lexer.h"
#include "platform/pdf/element.h"

namespace orvel::pdf {

// An image XObject (or an SMask or Mask stream); `colour_space_dict` is the
// resource /ColorSpace dictionary. Null when the stream has no usable size.
// `with_masks` reads /SMask and /Mask too (not for the masks themselves).
std::shared_ptr<ImageElement> BuildImageElement(const CosObject& stream,
                                                const CosObject& colour_space_dict,
                                                bool with_masks = true);

// An inline image: the dictionary between BI and ID (abbreviations are
// expanded) and its encoded data. Null when it has no usable size.
std::shared_ptr<ImageElement> BuildInlineImageElement(const Operand& dict,
                                                      std::vector<std::uint8_t> data,
                                                      const CosObject& colour_space_dict);

}  // namespace orvel::pdf
