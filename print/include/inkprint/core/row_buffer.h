// Memory for rows that are always written before they are read.
#pragma once

#include <cstddef>
#include <memory>

namespace inkprint {

// An array whose elements start undefined, so that making it costs no pass
// over its memory (a std::vector would zero it): the pipelines' batches of
// rows, which every stage writes before the next reads.
template <class T>
class RowBuffer {
public:
    RowBuffer() = default;
    explicit RowBuffer(std::size_t size) : data_(new T[size]), size_(size) {}

    T *data() { return data_.get(); }
    const T *data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

}  // namespace inkprint
