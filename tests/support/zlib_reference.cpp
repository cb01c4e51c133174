/*
 * Runs one zlib stream through inflate in a buffer that doubles from 4096 bytes whenever it fills,
 * then sorts zlib's last return code into whole, cut or broken.
 */
#include "support/zlib_reference.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace test_support {

ZlibInflated zlib_inflate(std::span<const uint8_t> stream, size_t max_output) {
  ZlibInflated result;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::runtime_error("zlib cannot start");
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  // Z_BUF_ERROR with the zeroed avail_out lets the first pass run, and leaves the end as Cut when
  // max_output is 0.
  int rc = Z_BUF_ERROR;
  // The output grows while it is what stops inflate, up to the limit: most
  // outputs are small.
  for (size_t room = 4096; (rc == Z_OK || rc == Z_BUF_ERROR) && z.avail_out == 0; room *= 2) {
    const size_t done = result.output.size();
    if (done >= max_output) break;
    result.output.resize(std::min(room, max_output));
    z.next_out = result.output.data() + done;
    z.avail_out = uInt(result.output.size() - done);
    rc = inflate(&z, Z_FINISH);
  }
  // Drops the unused tail: 10 bytes inflated into the first 4096 leave avail_out at 4086.
  result.output.resize(result.output.size() - z.avail_out);
  result.input_used = stream.size() - z.avail_in;
  if (rc == Z_STREAM_END) {
    result.end = ZlibInflated::End::Whole;
  } else if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR) {
    result.end = ZlibInflated::End::Broken;
  }
  if (rc == Z_NEED_DICT) result.message = "needs a dictionary";
  if (z.msg) result.message = z.msg;
  inflateEnd(&z);
  return result;
}

}  // namespace test_support
