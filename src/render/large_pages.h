#pragma once
// Memory for large pictures (decoded pages) mapped in 2 MB pages where the system
// offers them. Each first touch of a fresh 4 KB page is a fault; on virtual machines a
// fault can cost more than decoding the pixels that fill the page, and a decoded A4
// scan touches thousands of them. With 2 MB pages a page of 26 MB takes 13.
#include <opencv2/core.hpp>

namespace kr {

// An allocator for cv::Mat (set it on the Mat before it is created): blocks from 4 MB
// up are mapped on their own, 2 MB aligned and marked for huge pages; smaller ones come
// from the usual heap. Lives as long as the program.
cv::MatAllocator* large_page_allocator();

}  // namespace kr
