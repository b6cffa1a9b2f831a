// Clip containers: the clip region in force when objects were drawn, as a
// list of clip paths (shapes, or domains of clipping text). Every page
// object drawn under one clip state shares its container through a
// std::shared_ptr, which is the container's reference count; the page
// loader keeps the page's containers in a PDFClipList.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/objects/pdf_object.h"

namespace orvel::model {

class PDFDocumentState;

class PDFClipContainer : public PDFObject {
public:
    explicit PDFClipContainer(PDFDocumentState* document = nullptr)
        : PDFObject(kObjectClipContainer), document_(document) {}
    ~PDFClipContainer() override;

    // ---- PDFObject ----
    // A deep copy of every clip path, chains kept; null when any part
    // cannot be made.
    std::unique_ptr<PDFObject> Clone() const override;
    // Same key, same count and pairwise equal clip paths.
    bool IsEqual(const PDFObject& other) const override;
    void Transform(const pdf::FixedMatrix& page_matrix, double page_scale) override;

    // Appends a clip path, which the container owns from then on. False
    // (the path stays the caller's) when memory fails.
    bool AddClipPath(std::unique_ptr<PDFObject>&& path);
    bool Reserve(int n);
    PDFObject* GetAt(int index) const;
    int GetCount() const { return static_cast<int>(paths_.size()); }
    int GetCapacity() const { return capacity_; }
    // Deletes paths with the removed mark and closes the gaps in order.
    void RemoveMarked();
    void RemoveAll();
    // Hands the paths over without deleting them.
    std::vector<std::unique_ptr<PDFObject>> DetachAll();

    bool IsRegionEmpty() const { return region_empty_; }
    uint32_t GetKey() const { return key_; }
    PDFDocumentState* GetDocument() const { return document_; }

    // Reduces the paths to at most one shape (the intersection of all of
    // them) besides the text clips, or to nothing with the region-empty
    // flag set. The page box is (left, bottom, right, top), in twips when
    // use_twips, else in the source points of the paths.
    void Simplify(int32_t left, int32_t bottom, int32_t right, int32_t top, bool use_twips);

private:
    void DeletePath(std::size_t index);
    void Count(std::string_view event) const;

    uint32_t key_ = 0;  // exclusive-or of the shapes' path keys
    std::vector<std::unique_ptr<PDFObject>> paths_;
    int capacity_ = 0;
    bool region_empty_ = false;
    PDFDocumentState* document_ = nullptr;  // not owned
};

// The clip containers of one page. Each container here is held once by
// the list and once by every page object drawn under it.
class PDFClipList {
public:
    void Add(std::shared_ptr<PDFClipContainer> container);
    int GetCount() const { return static_cast<int>(containers_.size()); }
    const std::shared_ptr<PDFClipContainer>& GetAt(int index) const {
        return containers_[static_cast<std::size_t>(index)];
    }
    // Page objects holding the container at the index.
    int GetHolderCount(int index) const;
    // Marks removed and drops every container that no page object holds
    // any more; returns how many went.
    int Compact();
    void TransformAll(const pdf::FixedMatrix& page_matrix, double page_scale);
    void SimplifyAll(int32_t left, int32_t bottom, int32_t right, int32_t top, bool use_twips);

private:
    std::vector<std::shared_ptr<PDFClipContainer>> containers_;
};

}  // namespace orvel::model
