#include "render/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace kr {

namespace {

constexpr size_t HUGE_PAGE = size_t{2} << 20;
constexpr size_t OWN_MAPPING_FROM = size_t{4} << 20;

// The length mapped for a block of `bytes`: room to align the start to a huge page.
size_t mapped_length(size_t bytes) { return (bytes + 2 * HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE; }

class LargePageAllocator : public cv::MatAllocator {
 public:
  // Blocks below the threshold, and pictures over memory of the caller's, are OpenCV's
  // usual ones: their deallocation goes back to OpenCV's allocator too.
  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data0, size_t* step, cv::AccessFlag flags,
                         cv::UMatUsageFlags usage) const override {
    cv::MatAllocator* usual = cv::Mat::getStdAllocator();
    if (data0) return usual->allocate(dims, sizes, type, data0, step, flags, usage);
    size_t total = CV_ELEM_SIZE(type);
    for (int i = dims - 1; i >= 0; i--) {
      if (step) step[i] = total;
      total *= static_cast<size_t>(sizes[i]);
    }
    if (total < OWN_MAPPING_FROM) return usual->allocate(dims, sizes, type, data0, step, flags, usage);
    void* base = ::mmap(nullptr, mapped_length(total), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) CV_Error(cv::Error::StsNoMem, "cannot map memory for a picture");
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    uchar* aligned = reinterpret_cast<uchar*>((start + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE);
    ::madvise(aligned, total, MADV_HUGEPAGE);  // a hint: without huge pages it is plain memory
    auto* u = new cv::UMatData(this);
    u->size = total;
    u->origdata = static_cast<uchar*>(base);
    u->data = aligned;
    return u;
  }

  bool allocate(cv::UMatData* u, cv::AccessFlag, cv::UMatUsageFlags) const override { return u != nullptr; }

  // Only blocks mapped above come back here.
  void deallocate(cv::UMatData* u) const override {
    if (!u) return;
    CV_Assert(u->urefcount == 0 && u->refcount == 0);
    ::munmap(u->origdata, mapped_length(u->size));
    delete u;
  }
};

}  // namespace

cv::MatAllocator* large_page_allocator() {
  static auto* allocator = new LargePageAllocator;  // never destroyed: Mats may outlive statics
  return allocator;
}

}  // namespace kr
