// The halving search over a file's two sorted sections that the horse, person and chart
// searches share, and the parts that speed it up: the first levels of its probes kept beside
// the file (filled as searches meet them, or at open) and the loads asked for ahead.
#pragma once

#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace furlox {

// A search over positions 1 .. 2^levels - 1: the first probe in the middle, each next one
// half as far, towards the key. Its probes form a binary tree: node 1 at level 0 is the first
// probe, and the two probes that can follow node i are 2i (after a probe above the key) and
// 2i + 1 (after one below it).
struct HalvingShape {
    int levels;

    // The search that reaches every position below limit, a power of two.
    static consteval HalvingShape Below(std::int64_t limit) {
        if (limit < 2 || !std::has_single_bit(static_cast<std::uint64_t>(limit)))
            throw std::logic_error("a halving search reaches the positions below a power of two");
        return {std::countr_zero(static_cast<std::uint64_t>(limit))};
    }
    constexpr std::int32_t FirstProbe() const { return std::int32_t{1} << (levels - 1); }
    constexpr std::int32_t LastPosition() const { return (std::int32_t{1} << levels) - 1; }
    // The step that follows a probe of level (0 the first).
    constexpr std::int32_t StepAfter(int level) const {
        return std::int32_t{1} << (levels - 1 - level);
    }
    // The position of node i of level.
    constexpr std::int32_t PositionOf(std::size_t i, int level) const {
        return static_cast<std::int32_t>(((i - (std::size_t{1} << level)) * 2 + 1)
                                         << (levels - 1 - level));
    }
    // The levels whose positions are the multiples of stride, a power of two.
    constexpr int LevelsAtMultiplesOf(std::int32_t stride) const {
        return levels - std::countr_zero(static_cast<std::uint32_t>(stride));
    }
};

// Where a search stands: the position it probes next, the step it will take after that
// probe, and the probe's node and level in the tree.
struct HalvingWalk {
    std::int32_t p = 0;
    std::int32_t t = 0;
    std::size_t node = 1;
    int level = 0;

    static constexpr HalvingWalk Start(const HalvingShape& shape) {
        return {shape.FirstProbe(), shape.FirstProbe(), 1, 0};
    }
    static constexpr HalvingWalk AtNode(const HalvingShape& shape, std::size_t node, int level) {
        return {shape.PositionOf(node, level), shape.StepAfter(level), node, level};
    }
    // Goes on after a probe that compared below (cmp < 0) or above (cmp > 0) the key; false
    // when that was the last probe, which p then still names.
    bool Step(int cmp) {
        t /= 2;
        if (t == 0) return false;
        p += cmp < 0 ? t : -t;
        node = 2 * node + (cmp < 0 ? 1 : 0);
        ++level;
        return true;
    }
};

// Positions lo .. hi of one section; 0 .. 0 when it is empty.
struct HalvingSection {
    std::int64_t lo = 0;
    std::int64_t hi = 0;

    // Section 1 or 2 of a file whose header counts first and second records.
    static HalvingSection Of(int section, std::int64_t first, std::int64_t second) {
        const std::int64_t count = section == 1 ? first : second;
        if (count <= 0) return {};
        return section == 1 ? HalvingSection{1, first} : HalvingSection{first + 1, first + second};
    }
};

// The end of a section's search: the position of the match, or of the last probe.
struct HalvingOutcome {
    bool found = false;
    std::int32_t position = 0;
    int level = 0;  // of that probe
};

// The end of a search of both sections, section 2 only when section 1 has no match.
struct TwoSectionOutcome {
    bool found = false;
    std::int32_t position = 0;  // the match, or the last probe of the last section searched
    int level = 0;
    std::int32_t lastOfSection1 = 0;  // the last probe of section 1 when it has no match
};

// How the probes beyond a section (a key below, or above, every stored one) stand to the
// key: a key that equals them is not there, as no record was read.
struct HalvingFill {
    int below;
    int above;

    static HalvingFill Of(int belowCmp, int aboveCmp) {
        return {belowCmp != 0 ? belowCmp : -1, aboveCmp != 0 ? aboveCmp : +1};
    }
};

// What a search compares, supplied by the file it searches:
//   Shape()              its HalvingShape
//   CompareBelow(), CompareAbove()
//                        the probe beyond a section compared with the key, as Compare does
//   Compare(walk)        reads the probe at walk.p, inside the section, and compares it with
//                        the key: below 0, 0 or above 0 as the probe is below, at or above it
//   WalkTree(s, walk)    optional: walks the kept levels of section s (ProbeTree), leaving
//                        walk at the match (true) or at the first probe below them
template <class Probes>
HalvingOutcome SearchSection(Probes& probes, int section, const HalvingSection& bounds,
                             const HalvingFill& fill) {
    HalvingWalk walk = HalvingWalk::Start(probes.Shape());
    if constexpr (requires { probes.WalkTree(section, walk); }) {
        if (probes.WalkTree(section, walk)) return {true, walk.p, walk.level};
    }
    for (;;) {
        const int cmp = walk.p < bounds.lo   ? fill.below
                        : walk.p > bounds.hi ? fill.above
                                             : probes.Compare(walk);
        if (cmp == 0) return {true, walk.p, walk.level};
        if (!walk.Step(cmp)) return {false, walk.p, walk.level};
    }
}

// Section 1 of a file whose header counts first and second records, then section 2 when
// section 1 has no match.
template <class Probes>
TwoSectionOutcome SearchTwoSections(Probes& probes, std::int64_t first, std::int64_t second) {
    const HalvingFill fill = HalvingFill::Of(probes.CompareBelow(), probes.CompareAbove());
    const HalvingOutcome one = SearchSection(probes, 1, HalvingSection::Of(1, first, second), fill);
    if (one.found) return {true, one.position, one.level, 0};
    const HalvingOutcome two = SearchSection(probes, 2, HalvingSection::Of(2, first, second), fill);
    return {two.found, two.position, two.level, one.position};
}

// The two probes that can follow the walk's, asked for while it is compared.
template <class File>
void PrefetchNextProbes(const File& file, const HalvingWalk& walk) {
    file.Prefetch(walk.p + walk.t / 2);
    file.Prefetch(walk.p - walk.t / 2);
}

inline constexpr std::size_t kCacheLine = 64;

// Arrays aligned to the processor's cache lines, allocated without being written: only the
// parts a search or an open fills are ever touched.
template <class T>
struct LineArrayDelete {
    void operator()(T* p) const { ::operator delete[](p, std::align_val_t{kCacheLine}); }
};
template <class T>
using LineArray = std::unique_ptr<T[], LineArrayDelete<T>>;

template <class T>
LineArray<T> MakeLineArray(std::size_t n) {
    static_assert(std::is_trivial_v<T>, "the elements are used without being constructed");
    return LineArray<T>(
        static_cast<T*>(::operator new[](n * sizeof(T), std::align_val_t{kCacheLine})));
}

// The first kLevels levels of a search's tree kept in memory, in tree order, so that the
// nodes a few levels below node i (i << kAhead onwards) lie on one cache line.
template <class Node, int kLevels>
class KeptLevels {
  public:
    static constexpr std::size_t kNodes = std::size_t{1} << kLevels;
    static_assert(kCacheLine % sizeof(Node) == 0);
    static constexpr int kAhead = std::countr_zero(kCacheLine / sizeof(Node));

    KeptLevels() : nodes_(MakeLineArray<Node>(kNodes)) {}

    static constexpr bool Holds(const HalvingWalk& walk) { return walk.level < kLevels; }
    // Asks for the nodes kAhead levels below the walk's while they are kept (those between
    // were asked for from the levels above).
    void PrefetchBelow(const HalvingWalk& walk) const {
        if (walk.level + kAhead < kLevels) __builtin_prefetch(&nodes_[walk.node << kAhead]);
    }

  protected:
    LineArray<Node> nodes_;
};

// Kept levels filled as searches meet their nodes: a node is read from the file once.
template <class Node, int kLevels>
class ProbeCache : public KeptLevels<Node, kLevels> {
  public:
    void Clear() { filled_.reset(); }
    // The node of the walk, kept; fill(node) stores it first when no search has met it yet.
    template <class Fill>
    const Node& Get(const HalvingWalk& walk, Fill&& fill) {
        Node& node = this->nodes_[walk.node];
        if (!filled_.test(walk.node)) {
            fill(node);
            filled_.set(walk.node);
        }
        return node;
    }

  private:
    std::bitset<KeptLevels<Node, kLevels>::kNodes> filled_;
};

// Kept levels filled at once, the probes beyond the section included, so that a walk over
// them compares nodes only.
template <class Node, int kLevels>
class ProbeTree : public KeptLevels<Node, kLevels> {
  public:
    // Every node: below and above beyond the section, else at(position).
    template <class At>
    void Fill(const HalvingShape& shape, const HalvingSection& bounds, Node below, Node above,
              At&& at) {
        for (int level = 0; level < kLevels; ++level) {
            for (std::size_t i = std::size_t{1} << level; i < std::size_t{2} << level; ++i) {
                const std::int32_t p = shape.PositionOf(i, level);
                this->nodes_[i] = p < bounds.lo ? below : p > bounds.hi ? above : at(p);
            }
        }
    }
    // Walks the kept levels for wanted, which equals neither fill: true at a match, the walk
    // then at it; otherwise the walk at the first probe below them.
    bool Walk(const HalvingShape& shape, Node wanted, HalvingWalk& walk) const {
        std::size_t i = 1;
        for (int level = 0; level < kLevels; ++level) {
            this->PrefetchBelow({0, 0, i, level});
            const Node node = this->nodes_[i];
            if (node == wanted) {
                walk = HalvingWalk::AtNode(shape, i, level);
                return true;
            }
            i = 2 * i + (node < wanted ? 1 : 0);
        }
        walk = HalvingWalk::AtNode(shape, i, kLevels);
        return false;
    }
};

}  // namespace furlox
