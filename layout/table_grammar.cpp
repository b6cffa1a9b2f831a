// The table grammar: ruled tables whose borders are drawn row by row. The
// first row's top border comes piece by piece (a stacked pair of junction
// pieces at each end, single pieces between the rules), then the row's
// vertical borders; every further row brings its top border (single pieces
// and rules) and its verticals; the last row's bottom border closes the
// table.
#include "layout/table_grammar.h"

#include <memory>

#include "layout/table_detection.h"
#include "layout/table_detection_support.h"
#include "model/objects/object_domain.h"
#include "model/statistics_keys.h"

namespace orvel::layout {

using model::PDFObjectDomain;
using model::PDFTable;
using model::tCellBorder;
using model::tRulingLine;

namespace {

// A piece is at most kRulingBoxLimit in both width and height.
bool IsSmallPiece(const tRulingLine* n) {
    return n->width <= model::kRulingBoxLimit && n->height <= model::kRulingBoxLimit;
}

// Null passes through, and so does a list with only consumed nodes left, which yields null.
tRulingLine* SkipConsumed(tRulingLine* n) {
    while (n != nullptr && n->consumed) {
        n = n->next;
    }
    return n;
}

// Copies the line's index, sequence, colour and geometry, so a cell border can be traced back to
// its ruling line.
tCellBorder BorderOf(const tRulingLine* n) {
    tCellBorder b;
    b.index = n->index;
    b.sequence = n->sequence;
    b.colour = n->colour;
    b.x = n->x;
    b.y = n->y;
    b.width = n->width;
    b.height = n->height;
    return b;
}

// A default token reads as the end of the sentence.
struct Token {
    TableToken kind = kTokenEnd;
    tRulingLine* first = nullptr;   // the line that carries the token
    tRulingLine* second = nullptr;  // the second piece of a pair
};

// `start` is found by the same skip NextTableToken makes, so for a pair it is the token's first
// piece. The second piece is then the next unconsumed node after it.
Token ReadToken(tRulingLine** cursor) {
    Token t;
    tRulingLine* start = SkipConsumed(*cursor);
    t.kind = NextTableToken(cursor, &t.first);
    if (t.kind == kTokenPiecePair && start != nullptr) {
        t.second = SkipConsumed(start->next);
    }
    return t;
}

// The cursor is taken by value, so peeking never moves the caller's cursor.
TableToken PeekToken(tRulingLine* cursor) {
    return NextTableToken(&cursor, nullptr);
}

// Clears from `from` up to and including `last`. A null or unreached `last` clears to the end of
// the list.
void ClearMarks(tRulingLine* from, const tRulingLine* last) {
    for (tRulingLine* n = from; n != nullptr; n = n->next) {
        n->erase = false;
        n->exclude = false;
        if (n == last) {
            break;
        }
    }
}

// The grammar's verdicts; every failure is counted under its own name.
enum class Step { kGoOn, kFinish, kFail };

}  // namespace

// Both pieces must be unconsumed and small, with equal x and width. `b` must either lie directly
// above `a` (b's bottom edge on a's top) or start at the same y. For example, a at y 100 and b at
// y 96 with height 4 form a pair.
bool IsStackedPiecePair(const tRulingLine* a, const tRulingLine* b) {
    if (a == nullptr || b == nullptr || a->consumed || b->consumed || !IsSmallPiece(a) ||
        !IsSmallPiece(b)) {
        return false;
    }
    return a->x == b->x && a->width == b->width && (b->y + b->height == a->y || b->y == a->y);
}

// Lines are classed by size alone. A small line is a piece, or a pair when the next unconsumed
// line stacks with it, and a pair consumes both lines. A wide, low line is a horizontal rule, and
// a narrow, tall one is a vertical. A wide, tall box ends the sentence. Consumed nodes are skipped
// before and after, and a null cursor pointer reads as the end.
TableToken NextTableToken(tRulingLine** cursor, tRulingLine** carrier) {
    if (carrier != nullptr) {
        *carrier = nullptr;
    }
    tRulingLine* n = cursor != nullptr ? SkipConsumed(*cursor) : nullptr;
    if (n == nullptr) {
        if (cursor != nullptr) {
            *cursor = nullptr;
        }
        return kTokenEnd;
    }
    const bool narrow = n->width <= model::kRulingBoxLimit;
    const bool low = n->height <= model::kRulingBoxLimit;
    TableToken token;
    tRulingLine* after = n->next;
    if (narrow && low) {
        tRulingLine* second = SkipConsumed(n->next);
        if (IsStackedPiecePair(n, second)) {
            token = kTokenPiecePair;
            after = second->next;
        } else {
            token = kTokenPiece;
        }
    } else if (!narrow && low) {
        token = kTokenHorizontal;
    } else if (narrow) {
        token = kTokenVertical;
    } else {
        // A box ends the sentence; the cursor stays on it.
        *cursor = n;
        return kTokenEnd;
    }
    if (carrier != nullptr) {
        *carrier = n;
    }
    *cursor = SkipConsumed(after);
    return token;
}

// A state machine over the tokens. S is the state: 0 for the first top border, 1 for a row's
// verticals, 2 for a later row's top border, and 3 and 4 for the bottom border by pairs or by
// rule. T tracks the top-border pairs (0, 1, 2), with 3 for the bottom. r and c are the current
// row and column, v counts a row's verticals, and k counts the next border's pieces.
bool ParseMWordTable(PDFObjectDomain& domain, tRulingLine* start, const TableCellPasses& passes) {
    using detection::Count;
    if (start == nullptr) {
        return false;
    }
    auto table = std::make_unique<PDFTable>();
    table->SetContext(domain.GetContext());

    int r = 0;
    int c = -1;
    int S = 0;
    int T = 0;
    int v = -1;
    int k = -1;
    tRulingLine* cursor = start;
    tRulingLine* last = nullptr;
    const char* failure = nullptr;

    auto add_cell = [&](int row, int column) { table->AddCell(row, column); };
    auto corners = [&](const tRulingLine* a, const tRulingLine* b) {
        const tCellBorder ba = BorderOf(a);
        const tCellBorder bb = BorderOf(b);
        table->SetCurrentCellCornerLines(&ba, &bb);
    };
    auto top = [&](const tRulingLine* q) {
        const tCellBorder b = BorderOf(q);
        table->SetCurrentCellTopBorder(&b);
    };
    auto left = [&](const tRulingLine* q) {
        const tCellBorder b = BorderOf(q);
        table->SetCurrentCellLeftBorder(&b);
    };
    auto right = [&](const tRulingLine* q) {
        const tCellBorder b = BorderOf(q);
        table->SetCurrentCellRightBorder(&b);
    };
    auto bottom = [&](const tRulingLine* q) {
        const tCellBorder b = BorderOf(q);
        table->SetCurrentCellBottomBorder(&b);
    };

    Step step = Step::kGoOn;
    while (step == Step::kGoOn) {
        // The peeked token after the current one decides most state changes. Running out of tokens
        // at any point fails the table.
        const Token tok = ReadToken(&cursor);
        const TableToken next = PeekToken(cursor);
        tRulingLine* q = tok.first;
        if (tok.kind == kTokenEnd) {
            failure = "table grammar: list ended";
            step = Step::kFail;
            break;
        }
        switch (S) {
            case 0:
                // Single pieces are only valid between the two top-border pairs. Each one opens
                // the next cell and uses the piece as both corners.
                if (tok.kind == kTokenPiece) {
                    if (T != 1) {
                        failure = "table grammar: piece outside the top border";
                        step = Step::kFail;
                        break;
                    }
                    ++c;
                    add_cell(r, c);
                    corners(q, q);
                } else if (tok.kind == kTokenPiecePair) {
                    // The opening pair makes cell (0,0) and must be followed by a rule. A later
                    // pair closes the top border and must be followed by a vertical. For example,
                    // an opening pair, two pieces and a closing pair give three cells.
                    if (T == 0) {
                        r = 0;
                        c = 0;
                        add_cell(0, 0);
                        corners(tok.first, tok.second);
                        T = 1;
                        if (next != kTokenHorizontal) {
                            failure = "table grammar: opening pair without a rule";
                            step = Step::kFail;
                        }
                    } else if (T == 1) {
                        if (next != kTokenVertical) {
                            failure = "table grammar: closing pair without a vertical";
                            step = Step::kFail;
                            break;
                        }
                        T = 2;
                        S = 1;
                        v = 0;
                        c = -1;
                    } else {
                        failure = "table grammar: pair after the top border";
                        step = Step::kFail;
                    }
                } else if (tok.kind == kTokenHorizontal) {
                    top(q);
                } else {
                    failure = "table grammar: vertical in the top border";
                    step = Step::kFail;
                }
                break;
            case 1:
                if (tok.kind != kTokenVertical) {
                    failure = "table grammar: no vertical in a row";
                    step = Step::kFail;
                    break;
                }
                // A vertical followed by a piece is the row's last one. It closes the current
                // cell, and the next row's top border begins with k at 0.
                if (next == kTokenPiece) {
                    if (c >= 0) {
                        right(q);
                    }
                    ++v;
                    ++r;
                    c = -1;
                    S = 2;
                    k = 0;
                } else {
                    if (c >= 0) {
                        right(q);
                    }
                    ++v;
                    // A row takes one vertical more than it has cells. With three cells, the
                    // verticals select cells 0, 1 and 2, and a fourth non-final vertical fails.
                    if (c >= table->GetColumnCount(r) - 1) {
                        failure = "table grammar: more verticals than cells";
                        step = Step::kFail;
                        break;
                    }
                    ++c;
                    add_cell(r, c);
                    left(q);
                    // A pair after the vertical means the bottom border is drawn by pairs. A rule
                    // after it means the bottom border is drawn by rules.
                    if (next == kTokenPiecePair) {
                        S = 3;
                    } else if (next == kTokenHorizontal) {
                        S = 4;
                        T = 3;
                        Count(domain, "table grammar: bottom border by rule");
                    }
                }
                break;
            case 2:
                if (tok.kind == kTokenPiece) {
                    ++k;
                    if (next == kTokenVertical) {
                        // The junction pieces of a row's top border must match the verticals of
                        // the row above. For example, 4 verticals need 4 pieces: the first three
                        // open cells 0 to 2, and the fourth, followed by a vertical, runs the
                        // check.
                        if (v >= 0 && k >= 0 && v != k) {
                            failure = "table grammar: junctions differ from verticals";
                            step = Step::kFail;
                            break;
                        }
                        S = 1;
                        v = 0;
                        c = -1;
                    } else {
                        ++c;
                        add_cell(r, c);
                        corners(q, q);
                    }
                } else if (tok.kind == kTokenHorizontal) {
                    top(q);
                } else {
                    failure = "table grammar: bad token in a row's top border";
                    step = Step::kFail;
                }
                break;
            case 3:
                // In the pair-drawn bottom, a piece names the cells on both sides of it once at
                // least one column lies behind.
                if (tok.kind == kTokenPiece) {
                    if (c > 0) {
                        add_cell(r, c - 1);
                        add_cell(r, c);
                    }
                } else if (tok.kind == kTokenPiecePair) {
                    // The first pair here only moves T to 3. The second one finishes the table,
                    // and its second piece becomes the last line of the table.
                    if (T == 2) {
                        T = 3;
                    } else {
                        last = tok.second != nullptr ? tok.second : q;
                        step = Step::kFinish;
                    }
                } else if (tok.kind == kTokenHorizontal) {
                    bottom(q);
                } else {  // vertical
                    // A vertical that comes before the closing pair ends the row's last cell. Any
                    // other vertical moves to the next column under the same cell-count limit as
                    // state 1.
                    if (T == 3 && next == kTokenPiecePair) {
                        right(q);
                    } else {
                        if (c >= 0) {
                            right(q);
                        }
                        if (!(c < table->GetColumnCount(r) - 1)) {
                            failure = "table grammar: more verticals than cells";
                            step = Step::kFail;
                            break;
                        }
                        ++c;
                        add_cell(r, c);
                        left(q);
                    }
                }
                break;
            case 4:
                if (tok.kind == kTokenPiece) {
                    // In the rule-drawn bottom, the first piece closes the table and is its last
                    // line.
                    last = q;
                    step = Step::kFinish;
                } else if (tok.kind == kTokenHorizontal) {
                    bottom(q);
                } else if (tok.kind == kTokenVertical) {
                    // A vertical followed by a piece closes the last cell. Any other vertical
                    // moves to the next column under the cell-count limit.
                    if (T == 3 && next == kTokenPiece) {
                        right(q);
                    } else {
                        if (!(c < table->GetColumnCount(r) - 1)) {
                            failure = "table grammar: more verticals than cells";
                            step = Step::kFail;
                            break;
                        }
                        ++c;
                        add_cell(r, c);
                        left(q);
                    }
                } else {
                    failure = "table grammar: bad token in the bottom border";
                    step = Step::kFail;
                }
                break;
            default:
                step = Step::kFail;
                break;
        }
    }

    if (step == Step::kFail) {
        Count(domain, failure != nullptr ? failure : "table grammar: failed");
        return false;
    }
    // Even a table the grammar accepted is dropped if Validate refuses it, and this happens before
    // any line is marked.
    if (!table->Validate()) {
        Count(domain, "table grammar: not valid");
        return false;
    }
    Count(domain, model::events::kTableGrammarTables);
    // Rows are counted as r + 1 because r counts from zero.
    Count(domain, model::events::kTableGrammarRows, r + 1);
    if (S == 4) {
        Count(domain, "table grammar: ended by a rule");
    }
    // Marks every unconsumed line from the start through the table's last line to be erased and
    // kept out of the move. BuildTableFromLines reads these marks.
    for (tRulingLine* n = start; n != nullptr; n = n->next) {
        if (!n->consumed) {
            n->erase = true;
            n->exclude = true;
        }
        if (n == last) {
            break;
        }
    }
    // A refused build leaves the lines unmarked again, so they are free for the next start or for
    // the line-grid path.
    if (!BuildTableFromLines(domain, std::move(table), start, false, passes)) {
        ClearMarks(start, last);
        return false;
    }
    return true;
}

int DetectMWordTables(PDFObjectDomain& domain, const TableCellPasses& passes) {
    int made = 0;
    // Each round collects a fresh list, because a table that was made erases lines and removes
    // their shapes.
    for (;;) {
        model::RulingLineList list;
        model::CollectRulingLines(domain, &list, true, false, true);
        if (list.IsEmpty()) {
            break;
        }
        bool found = false;
        // Starts are tried from the tail backwards, wherever a line and its direct neighbour form
        // a stacked pair. The first table made ends the scan and starts a new round.
        for (tRulingLine* p = list.tail; p != nullptr; p = p->prev) {
            tRulingLine* n = p->next;
            if (n != nullptr && IsStackedPiecePair(p, n) && ParseMWordTable(domain, p, passes)) {
                ++made;
                found = true;
                break;
            }
        }
        // Each round ends with the same tidy steps as the line-grid path. A round that made
        // nothing ends the loop.
        list.Free();
        model::RemoveLineShapes(domain);
        domain.Compact();
        domain.SortChildrenBySequence();
        if (!found) {
            break;
        }
    }
    return made;
}

}  // namespace orvel::layout
