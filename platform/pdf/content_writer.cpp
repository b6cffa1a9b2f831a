/*
 * Writes element trees as content-stream text into one growing buffer, while a ResourceTable
 * collects every font, XObject, colour space, ExtGState and property list the text names. add and
 * addAll send each element through Impl::Element, which wraps it in q/Q, writes its clip, matrix
 * and full graphic state, and then dispatches by kind. Forms and groups are written by a nested
 * ContentWriter whose output becomes a form XObject. Once writing is done, writeToPage or makeForm
 * stores the compressed buffer together with the resource dictionary. Each public entry point lets
 * Error pass through and wraps any other std::exception as an Error with code kGeneral.
 */
#include "platform/pdf/content_writer.h"

#include <exception>

#include <qpdf/QPDF.hh>

#include "platform/pdf/content_ops_internal.h"
#include "platform/pdf/error.h"
#include "platform/pdf/page_links_internal.h"
#include "platform/pdf/resource_table.h"

namespace orvel::pdf {

using internal::AppendFixed;
using internal::AppendHexString;
using internal::AppendMatrix;
using internal::AppendName;

namespace {

// Groups have no box of their own; this one holds any page.
const FixedRect kGroupBox{-30000 * kFixedOne, 30000 * kFixedOne, 30000 * kFixedOne,
                          -30000 * kFixedOne};

// These three families are set with the g/rg/k shorthand operators, which need no ColorSpace
// resource.
bool IsDeviceFamily(ColourFamily f) {
    return f == ColourFamily::kDeviceGray || f == ColourFamily::kDeviceRGB ||
           f == ColourFamily::kDeviceCMYK;
}

// Whether a direct object refers to indirect ones (then it cannot be
// written into a content stream).
bool HasIndirect(QPDFObjectHandle h, int depth) {
    // Nesting deeper than 32 levels counts as indirect, so such an object goes to /Properties
    // instead of being written into the content.
    if (h.isIndirect() || depth > 32)
        return true;
    if (h.isArray()) {
        for (auto& item : h.aitems()) {
            if (HasIndirect(item, depth + 1))
                return true;
        }
    } else if (h.isDictionary()) {
        for (auto& [key, value] : h.ditems()) {
            if (HasIndirect(value, depth + 1))
                return true;
        }
    }
    return false;
}

}  // namespace

struct ContentWriter::Impl {
    Impl(Document& d, Options o) : dest(d), options(o), resources(d.qpdf()) {}

    Document& dest;
    Options options;
    internal::ResourceTable resources;
    // The buffer is never cleared; content(), writeToPage and makeForm each read all of it.
    std::string out;
    // Synthesised ExtGStates (no dictionary given), by their written form.
    std::map<std::string, QPDFObjectHandle> made_gstates;

    void Element(const pdf::Element& e, bool with_clip = true);
    void Clip(const std::shared_ptr<const pdf::Clip>& clip);
    void State(const GraphicState& g);
    void ColourOps(const Colour& c, bool stroke);
    void ExtState(const ExtGraphicState& ext);
    void Text(const TextElement& t);
    void TextRunChars(const TextRun& run, const FixedMatrix* prefix);
    void Image(const ImageElement& image);
    void Form(const FormElement& form);
    void Group(const GroupElement& group);
    void Container(const ContainerElement& c);
    // Asks the resource table for the name under which the object is written in the given resource
    // category, with the prefix passed for naming.
    std::string Name(const char* category, const char* prefix, const CosObject& object) {
        return resources.nameFor(category, prefix, object.qpdf());
    }
    CosObject SubForm(const ElementList& content, const FixedRect& bbox, const FixedMatrix& m,
                      const CosObject& group);
};

ContentWriter::ContentWriter(Document& dest) : ContentWriter(dest, Options{}) {}

ContentWriter::ContentWriter(Document& dest, Options options)
    : impl_(std::make_unique<Impl>(dest, options)) {}

ContentWriter::~ContentWriter() = default;

void ContentWriter::add(const Element& element) {
    // An Error passes through unchanged; any other standard exception becomes Error kGeneral with
    // its message kept.
    try {
        impl_->Element(element);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, std::string("content not written: ") + e.what());
    }
}

void ContentWriter::addAll(const ElementList& elements) {
    // Elements that share their clip are written inside one q/Q that sets it once: a clip
    // of thousands of sub-paths written again for each element would make the copy's
    // content that many times larger, and each reader apply it that many times.
    const pdf::Clip* open = nullptr;
    // Writes Q only when this loop opened a shared q, then forgets the open clip.
    auto close = [&] {
        if (open)
            impl_->out += "Q\n";
        open = nullptr;
    };
    for (const auto& e : elements) {
        if (!e)
            continue;
        const pdf::Clip* clip = e->clip.get();
        // An element with no clip, or a container, first closes any shared clip group and is then
        // written alone through add.
        if (!clip || e->as<ContainerElement>()) {
            close();
            add(*e);
            continue;
        }
        // Clips are compared by pointer, so only consecutive elements holding the same Clip object
        // share one q/Q; for example, clips A, A, B, A give three groups.
        if (clip != open) {
            close();
            impl_->out += "q\n";
            impl_->Clip(e->clip);
            open = clip;
        }
        try {
            // The clip is already set by the enclosing q, so the element must not write it again.
            impl_->Element(*e, false);
        } catch (const Error&) {
            // Closing before rethrowing keeps the shared q balanced in the buffer.
            close();
            throw;
        } catch (const std::exception& x) {
            close();
            throw Error(ErrorCode::kGeneral, std::string("content not written: ") + x.what());
        }
    }
    close();
}

const std::string& ContentWriter::content() const { return impl_->out; }

CosObject ContentWriter::resources() const { return CosObject(impl_->resources.dictionary()); }

bool ContentWriter::empty() const { return impl_->out.empty(); }

void ContentWriter::Impl::Element(const pdf::Element& e, bool with_clip) {
    // PostScript elements write nothing at all.
    if (e.kind() == ElementKind::kPostScript)
        return;
    // A container gets no q/Q of its own; its children each get theirs inside Container.
    if (const auto* c = e.as<ContainerElement>()) {
        Container(*c);
        return;
    }
    // The q here is matched by the Q at the end, so the clip, cm and state changes last only for
    // this element.
    out += "q\n";
    if (with_clip)
        Clip(e.clip);
    if (e.matrix != kFixedIdentity) {
        AppendMatrix(out, e.matrix);
        out += "cm\n";
    }
    // The previous element's Q restored the earlier state, so each element writes its full state
    // before painting.
    State(e.gstate);
    if (const auto* p = e.as<PathElement>()) {
        // The points are written untransformed because the element's matrix is already applied by
        // cm.
        internal::AppendPath(out, p->data);
        out += internal::PaintOperator(p->paint_op);
        out += '\n';
    } else if (const auto* t = e.as<TextElement>()) {
        Text(*t);
    } else if (const auto* i = e.as<ImageElement>()) {
        Image(*i);
    } else if (const auto* f = e.as<FormElement>()) {
        Form(*f);
    } else if (const auto* g = e.as<GroupElement>()) {
        Group(*g);
    } else if (const auto* s = e.as<ShadingElement>()) {
        // A shading element with no shading object writes only the empty q/Q.
        if (s->shading) {
            AppendName(out, Name("Shading", "Sh", s->shading->cos()));
            out += "sh\n";
        }
    }
    out += "Q\n";
}

void ContentWriter::Impl::Clip(const std::shared_ptr<const pdf::Clip>& clip) {
    if (!clip)
        return;
    // Each entry narrows the clip in turn. No cm is written for clip paths, so each path is mapped
    // through its own matrix, and "n" ends it without painting.
    for (const auto& entry : clip->entries) {
        if (!entry)
            continue;
        if (const auto* p = entry->as<PathElement>()) {
            internal::AppendPath(out, p->data,
                                 entry->matrix == kFixedIdentity ? nullptr : &entry->matrix);
            out += (p->paint_op & kPaintEvenOdd) ? "W* n\n" : "W n\n";
        } else if (const auto* t = entry->as<TextElement>()) {
            // Glyph outlines as a clip: render mode 7, the element's matrix
            // folded into each character's text matrix.
            out += "BT 7 Tr\n";
            for (const TextRun& run : t->runs)
                TextRunChars(run, &entry->matrix);
            // A text clip takes effect at ET, once all glyph outlines have been added.
            out += "ET\n";
        }
    }
}

void ContentWriter::Impl::ColourOps(const Colour& c, bool stroke) {
    const ColourSpace* space = c.space.get();
    // With no colour space nothing is written, so the colour last set stays in force.
    if (space == nullptr)
        return;
    const ColourFamily family = space->family();
    auto values = [&] {
        // As many components as the space has (a pattern colour may have none).
        const std::size_t n = family == ColourFamily::kPattern
                                  ? c.values.size()
                                  : static_cast<std::size_t>(space->components());
        // Missing components are written as 0 and extra ones are dropped; an RGB colour given one
        // value v writes "v 0 0".
        for (std::size_t i = 0; i < n; ++i)
            AppendFixed(out, i < c.values.size() ? c.values[i] : 0);
    };
    if (IsDeviceFamily(family)) {
        values();
        static const char* const kFill[] = {"g\n", "rg\n", "k\n"};
        static const char* const kStroke[] = {"G\n", "RG\n", "K\n"};
        // The index matches the operator tables, gray 0, RGB 1, CMYK 2, so a stroking RGB colour
        // ends in "RG".
        const int i = family == ColourFamily::kDeviceGray ? 0 : family == ColourFamily::kDeviceRGB ? 1 : 2;
        out += stroke ? kStroke[i] : kFill[i];
        return;
    }
    const CosObject& cos = space->cos();
    // A name is written as it stands; any other object is listed under /ColorSpace with prefix CS.
    if (cos.isName()) {
        AppendName(out, cos.nameValue());
    } else if (!cos.isNull()) {
        AppendName(out, Name("ColorSpace", "CS", cos));
    } else {
        return;  // a space made without an object: nothing to name it by
    }
    // The space is set first, because cs/CS reset the colour, and scn/SCN then set the components.
    out += stroke ? "CS\n" : "cs\n";
    values();
    if (family == ColourFamily::kPattern) {
        // For a pattern colour, the pattern's resource name comes after any components, as the
        // last operand of scn/SCN.
        if (c.pattern) {
            AppendName(out, Name("Pattern", "P", c.pattern->cos()));
            out += stroke ? "SCN\n" : "scn\n";
        }
        return;
    }
    out += stroke ? "SCN\n" : "scn\n";
}

void ContentWriter::Impl::ExtState(const ExtGraphicState& ext) {
    // A dictionary given with the state is used as it is, as an ExtGState resource.
    if (!ext.dict.isNull()) {
        AppendName(out, Name("ExtGState", "GS", ext.dict));
        out += "gs\n";
        return;
    }
    const ExtGraphicState defaults;
    // When all five fields are at their defaults nothing is written, so plain elements add no
    // ExtGState.
    if (ext.fill_opacity == defaults.fill_opacity && ext.stroke_opacity == defaults.stroke_opacity &&
        ext.blend_mode == defaults.blend_mode && ext.overprint_fill == defaults.overprint_fill &&
        ext.overprint_stroke == defaults.overprint_stroke) {
        return;
    }
    QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
    d.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
    // Opacities are written with at most four decimals and trailing zeros trimmed.
    d.replaceKey("/ca", QPDFObjectHandle::newReal(FixedToDouble(ext.fill_opacity), 4, true));
    d.replaceKey("/CA", QPDFObjectHandle::newReal(FixedToDouble(ext.stroke_opacity), 4, true));
    d.replaceKey("/BM", QPDFObjectHandle::newName("/" + ext.blend_mode));
    d.replaceKey("/op", QPDFObjectHandle::newBool(ext.overprint_fill));
    d.replaceKey("/OP", QPDFObjectHandle::newBool(ext.overprint_stroke));
    // The unparsed dictionary is the key, so identical synthesised states share one indirect
    // object, and the resource table is asked for that same handle each time.
    const std::string key = d.unparse();
    auto it = made_gstates.find(key);
    if (it == made_gstates.end())
        it = made_gstates.emplace(key, dest.qpdf().makeIndirectObject(d)).first;
    AppendName(out, resources.nameFor("ExtGState", "GS", it->second));
    out += "gs\n";
}

void ContentWriter::Impl::State(const GraphicState& g) {
    ExtState(g.ext);
    ColourOps(g.fill, false);
    ColourOps(g.stroke, true);
    AppendFixed(out, g.line_width);
    out += "w ";
    out += std::to_string(g.line_cap) + " J " + std::to_string(g.line_join) + " j ";
    AppendFixed(out, g.miter_limit);
    out += "M ";
    // The default dash is solid with phase 0, so that case writes no d.
    if (!g.dashes.empty() || g.dash_phase != 0) {
        out += "[ ";
        for (Fixed v : g.dashes)
            AppendFixed(out, v);
        out += "] ";
        AppendFixed(out, g.dash_phase);
        out += "d ";
    }
    // A flatness of 0 or less is skipped, leaving the reader's default.
    if (g.flatness > 0) {
        AppendFixed(out, g.flatness);
        out += "i ";
    }
    // RelativeColorimetric is the default intent in PDF, so only other intents are written.
    if (!g.rendering_intent.empty() && g.rendering_intent != "RelativeColorimetric") {
        AppendName(out, g.rendering_intent);
        out += "ri";
    }
    out += '\n';
}

void ContentWriter::Impl::TextRunChars(const TextRun& run, const FixedMatrix* prefix) {
    if (!run.font || run.chars.empty())
        return;
    AppendName(out, Name("Font", "F", run.font->dict()));
    // The size is 1 because each character's text matrix already carries the font size and
    // scaling.
    out += "1 Tf\n";
    for (const TextChar& ch : run.chars) {
        // Each character is placed by its own Tm, so nothing depends on glyph widths or advance;
        // with a prefix, the clip element's matrix is folded in, since no cm was written for it.
        AppendMatrix(out, prefix ? FixedMatrixConcat(*prefix, ch.text_matrix) : ch.text_matrix);
        out += "Tm ";
        AppendHexString(out, ch.bytes);
        out += "Tj\n";
    }
}

void ContentWriter::Impl::Text(const TextElement& t) {
    // Each character carries its full text matrix (size, scaling and rise
    // included), so the spacing operators must not add to it.
    out += "BT 0 Tc 0 Tw 100 Tz 0 Ts\n";
    for (const TextRun& run : t.runs) {
        // Runs without a font are skipped together with their state.
        if (!run.font)
            continue;
        State(run.gstate);
        // Each run sets its own render mode, because one text object may mix modes.
        out += std::to_string(run.state.render_mode) + " Tr\n";
        TextRunChars(run, nullptr);
    }
    out += "ET\n";
}

void ContentWriter::Impl::Image(const ImageElement& image) {
    CosObject stream = image.xobject;
    // A null xobject marks an inline image; its data and dictionary are copied into a new image
    // stream.
    if (stream.isNull()) {
        // An inline image becomes an image XObject with the same data.
        QPDF& q = dest.qpdf();
        QPDFObjectHandle s = q.newStream(std::string(image.inline_data.begin(), image.inline_data.end()));
        QPDFObjectHandle d = s.getDict();
        for (const auto& key : image.dict.keys()) {
            // Length is skipped because the new stream gets its own length from its data.
            if (key == "Length")
                continue;
            CosObject v = image.dict.get(key);
            if (key == "ColorSpace" && v.isName() && image.colour_space &&
                !image.colour_space->cos().isName()) {
                v = image.colour_space->cos();  // a resource name of the page
            }
            d.replaceKey("/" + key, internal::ImportHandle(q, v.qpdf()));
        }
        // Type and Subtype are set after the copy, so they override any such keys taken from the
        // inline dictionary.
        d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        stream = CosObject(s);
    }
    AppendName(out, Name("XObject", "Im", stream));
    out += "Do\n";
}

CosObject ContentWriter::Impl::SubForm(const ElementList& content, const FixedRect& bbox,
                                       const FixedMatrix& m, const CosObject& group) {
    // The nested writer shares the document and options but has its own buffer and resource table,
    // so the form gets its own /Resources.
    ContentWriter sub(dest, options);
    sub.addAll(content);
    return sub.makeForm(bbox, m, group);
}

void ContentWriter::Impl::Form(const FormElement& form) {
    CosObject xobject = form.xobject;
    // With rewrite_forms set, or with no xobject, the form is rebuilt from its elements; otherwise
    // the existing xobject is drawn as it stands.
    if (options.rewrite_forms || xobject.isNull()) {
        CosObject group = form.group ? form.group->dict : CosObject();
        xobject = SubForm(form.content, form.bbox.value_or(kGroupBox), form.form_matrix, group);
    }
    AppendName(out, Name("XObject", "Fm", xobject));
    out += "Do\n";
}

void ContentWriter::Impl::Group(const GroupElement& group) {
    CosObject dict = group.group.dict;
    // Without a group dictionary, a transparency group is made from the isolated and knockout
    // flags.
    if (dict.isNull()) {
        QPDFObjectHandle d = QPDFObjectHandle::newDictionary();
        d.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
        d.replaceKey("/I", QPDFObjectHandle::newBool(group.group.isolated));
        d.replaceKey("/K", QPDFObjectHandle::newBool(group.group.knockout));
        dict = CosObject(d);
    }
    AppendName(out, Name("XObject", "Fm", SubForm(group.content, kGroupBox, {}, dict)));
    out += "Do\n";
}

void ContentWriter::Impl::Container(const ContainerElement& c) {
    if (!c.properties.isNull()) {
        AppendName(out, c.tag);
        // A direct property list stays in the content (readers look for
        // /ActualText there); one named in the resources, or one that
        // refers to other objects, goes into /Properties.
        if (c.properties_name.empty() && !HasIndirect(c.properties.qpdf(), 0)) {
            out += c.properties.qpdf().unparseBinary();
            out += ' ';
        } else {
            AppendName(out, Name("Properties", "MC", c.properties));
        }
        out += "BDC\n";
    } else {
        AppendName(out, c.tag);
        out += "BMC\n";
    }
    // Null children are skipped; each other child is written with its own clip and q/Q before EMC
    // closes the section.
    for (const auto& child : c.content) {
        if (child)
            Element(*child);
    }
    out += "EMC\n";
}

void ContentWriter::addGlyphText(const GlyphText& text) {
    Impl& m = *impl_;
    try {
        m.out += "q\n";
        m.Clip(text.clip);
        if (text.matrix != kFixedIdentity) {
            AppendMatrix(m.out, text.matrix);
            m.out += "cm\n";
        }
        // Tr and the spacing operators are set for each run, while Ts is reset only once, because
        // runs carry no rise.
        m.out += "BT 0 Ts\n";
        for (const GlyphRun& run : text.runs) {
            // Runs with no font or no codes are skipped together with their state.
            if (run.font.isNull() || run.codes.empty())
                continue;
            m.State(run.gstate);
            AppendName(m.out, m.Name("Font", "F", run.font));
            m.out += "1 Tf ";
            AppendFixed(m.out, run.state.char_spacing);
            m.out += "Tc ";
            AppendFixed(m.out, run.state.word_spacing);
            m.out += "Tw ";
            AppendFixed(m.out, run.state.horizontal_scale);
            m.out += "Tz " + std::to_string(run.state.render_mode) + " Tr\n";
            AppendMatrix(m.out, run.text_matrix);
            m.out += "Tm ";
            AppendHexString(m.out, run.codes);
            m.out += "Tj\n";
        }
        m.out += "ET\nQ\n";
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, std::string("text not written: ") + e.what());
    }
}

void ContentWriter::writeToPage(const Page& page) {
    try {
        QPDF& q = impl_->dest.qpdf();
        QPDFObjectHandle dict = page.dict().qpdf();
        // A page from another QPDF is rejected, because the stream and resources made here belong
        // to this document.
        if (dict.getOwningQPDF() != &q)
            throw Error(ErrorCode::kBadObject, "the page belongs to another document");
        QPDFObjectHandle stream = q.newStream();
        stream.replaceStreamData(internal::FlateEncode(impl_->out),
                                 QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        // The page's previous Contents and Resources are replaced entirely, not merged.
        dict.replaceKey("/Contents", stream);
        dict.replaceKey("/Resources", impl_->resources.dictionary());
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, std::string("page content not set: ") + e.what());
    }
}

CosObject ContentWriter::makeForm(const FixedRect& bbox, const FixedMatrix& matrix,
                                  const CosObject& group) {
    try {
        QPDF& q = impl_->dest.qpdf();
        QPDFObjectHandle stream = q.newStream();
        stream.replaceStreamData(internal::FlateEncode(impl_->out),
                                 QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        QPDFObjectHandle d = stream.getDict();
        d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        QPDFObjectHandle box = QPDFObjectHandle::newArray();
        // BBox is written in left, bottom, right, top order with at most four decimals.
        for (Fixed v : {bbox.left, bbox.bottom, bbox.right, bbox.top})
            box.appendItem(QPDFObjectHandle::newReal(FixedToDouble(v), 4, true));
        d.replaceKey("/BBox", box);
        // /Matrix is left out for the identity, which is the default for a form.
        if (matrix != kFixedIdentity) {
            QPDFObjectHandle m = QPDFObjectHandle::newArray();
            for (Fixed v : {matrix.a, matrix.b, matrix.c, matrix.d, matrix.h, matrix.v})
                m.appendItem(QPDFObjectHandle::newReal(FixedToDouble(v), 5, true));
            d.replaceKey("/Matrix", m);
        }
        if (!group.isNull())
            d.replaceKey("/Group", internal::ImportHandle(q, group.qpdf()));
        // The form takes the same resource dictionary this writer collected while writing.
        d.replaceKey("/Resources", impl_->resources.dictionary());
        return CosObject(stream);
    } catch (const Error&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(ErrorCode::kGeneral, std::string("form not made: ") + e.what());
    }
}

}  // namespace orvel::pdf
