/*
 * Checks the program's SHA-256 against published digests, OpenSSL and the NIST vector files, and
 * its word functions against native 32-bit formulas. Messages pass through init, update and final
 * in that order. An update takes a signed 16-bit count, so the helper cuts longer messages into
 * pieces, and several tests reuse one context to show that init clears what the last message left.
 */
#include "kwem/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "cavp.h"
#include "kwem/sha256_internal.h"

namespace {

namespace sha = kwem::sha256;
using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 32>;

// Joins the two 16-bit halves of the bit count; the counts in these tests are far below the range
// of int.
int bits(kwem::uint32::uint32_t bitlen) { return bitlen.hi << 16 | bitlen.lo; }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string hex(const std::uint8_t* bytes, size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}
std::string hex(const Digest& d) { return hex(d.data(), d.size()); }

// The reference digest, computed in one call so that it shares no splitting or padding code with
// the function under test.
Digest openssl_sha256(const Bytes& message) {
  Digest digest;
  unsigned length = 0;
  EVP_Digest(message.data(), message.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

// Feeds message in pieces whose sizes come from next_piece (at most 32 767,
// the largest count an update takes).
template <class NextPiece>
Digest kwem_sha256(Bytes message, sha::SHA256_CTX& ctx, NextPiece next_piece) {
  sha::sha256_init(&ctx);
  size_t pos = 0;
  while (pos < message.size()) {
    // A piece may be 0, which makes an empty update, but next_piece must give something above 0
    // sooner or later, or the loop never ends.
    const size_t piece = std::min({next_piece(), message.size() - pos, size_t{32767}});
    sha::sha256_update(&ctx, sha::byte_ptr(message.data() + pos), std::int16_t(piece));
    pos += piece;
  }
  Digest digest;
  sha::sha256_final(&ctx, sha::byte_ptr(digest.data()));
  return digest;
}

Digest kwem_sha256(const Bytes& message) {
  sha::SHA256_CTX ctx;
  // The largest piece each time: a million bytes take 30 full updates and one of 16990.
  return kwem_sha256(message, ctx, [] { return size_t{32767}; });
}

TEST(Sha256, StandardExamples) {
  struct Case {
    Bytes message;
    const char* digest;
  } cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {bytes_of("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(kwem_sha256(c.message)), c.digest) << c.message.size() << " bytes";
  }
}

// There is just one byte behind the pointer. A count of -1 taken as 65535 would read far past it
// and change the digest, which must stay that of the empty message.
TEST(Sha256, UpdatesOfNoBytesOrNegativeCountsAddNothing) {
  sha::SHA256_CTX ctx;
  sha::sha256_init(&ctx);
  std::uint8_t byte = 'x';
  sha::sha256_update(&ctx, sha::byte_ptr(&byte), 0);
  sha::sha256_update(&ctx, sha::byte_ptr(&byte), -1);
  sha::sha256_update(&ctx, sha::byte_ptr(&byte), -32768);
  Digest digest;
  sha::sha256_final(&ctx, sha::byte_ptr(digest.data()));
  EXPECT_EQ(digest, openssl_sha256({}));
}

// Around the padding boundaries the tail and the length share a block (55) or
// need a second one (56..63); 64 bytes are compressed by the update itself.
TEST(Sha256, PaddingBoundariesAndFinishedContext) {
  for (int length : {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 255}) {
    Bytes message(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) message[size_t(i)] = std::uint8_t(i * 7 + 3);
    sha::SHA256_CTX ctx;
    sha::sha256_init(&ctx);
    sha::sha256_update(&ctx, sha::byte_ptr(message.data()), std::int16_t(length));
    // Before the final call bitlen counts only compressed blocks, and datalen holds the rest. For
    // 119 bytes that is 512 bits and 55 bytes; the final call adds the tail, making 952 bits.
    EXPECT_EQ(ctx.datalen, length % 64) << length;
    EXPECT_EQ(bits(ctx.bitlen), (length / 64) * 512) << length;
    Digest digest;
    sha::sha256_final(&ctx, sha::byte_ptr(digest.data()));
    EXPECT_EQ(digest, openssl_sha256(message)) << length << " bytes";
    EXPECT_EQ(ctx.datalen, length % 64) << "the tail length stays";
    EXPECT_EQ(bits(ctx.bitlen), length * 8);
  }
}

TEST(Sha256, RandomMessagesInRandomSplitsMatchOpenSsl) {
  std::mt19937 rng(2024);
  // The context outlives the loop, so every message starts on the state of the one before.
  sha::SHA256_CTX ctx;
  for (size_t length = 0; length <= 1100; ++length) {
    Bytes message(length);
    for (auto& b : message) b = std::uint8_t(rng());
    // For lengths below 3, length / 3 would be 0 and every piece empty, so the bound is 3 there.
    // Pieces of 0 still occur among the others.
    std::uniform_int_distribution<size_t> piece(0, length < 3 ? 3 : length / 3);
    const Digest digest = kwem_sha256(message, ctx, [&] { return piece(rng); });
    ASSERT_EQ(digest, openssl_sha256(message)) << length << " bytes";
  }
}

// The login chains: each digest is hashed into the buffer it was read from.
TEST(Sha256, DigestHashedIntoItsOwnBuffer) {
  Bytes password = bytes_of("tovrek");
  Digest expected = openssl_sha256(password);
  Digest buffer;
  sha::SHA256_CTX ctx;
  sha::sha256_init(&ctx);
  sha::sha256_update(&ctx, sha::byte_ptr(password.data()), std::int16_t(password.size()));
  sha::sha256_final(&ctx, sha::byte_ptr(buffer.data()));
  ASSERT_EQ(buffer, expected);
  for (int round = 1; round <= 5; ++round) {
    expected = openssl_sha256(Bytes(expected.begin(), expected.end()));
    sha::sha256_init(&ctx);
    // The 32 bytes don't fill a block, so they wait in the context until the final call, which
    // then writes over the buffer they came from. This works only if the update keeps a copy and
    // not the pointer.
    sha::sha256_update(&ctx, sha::byte_ptr(buffer.data()), 32);
    sha::sha256_final(&ctx, sha::byte_ptr(buffer.data()));
    ASSERT_EQ(buffer, expected) << "round " << round;
  }
}

TEST(Sha256, WordFunctionsMatchNativeFormulas) {
  namespace in = sha::internal;
  using Word = in::Word;
  auto word = [](std::uint32_t v) { return Word{std::uint16_t(v >> 16), std::uint16_t(v)}; };
  auto value = [](Word w) { return std::uint32_t(w.hi) << 16 | w.lo; };
  auto rotr = [](std::uint32_t x, int n) { return std::rotr(x, n); };
  std::mt19937 rng(11);
  for (int n = 0; n < 5000; ++n) {
    const std::uint32_t x = rng(), y = rng(), z = rng();
    // Rotations by 0, 16 and 32 are the edges for a word held in two 16-bit halves: the bits stay
    // put or the halves swap. std::rotr takes 32 as 0.
    for (std::int16_t b = 0; b <= 32; ++b) {
      Word w = word(x);
      in::ROTRIGHT(w, b);
      ASSERT_EQ(value(w), rotr(x, b)) << "rotation by " << b;
    }
    Word r;
    in::CH(word(x), word(y), word(z), r);
    ASSERT_EQ(value(r), (x & y) ^ (~x & z));
    in::MAJ(word(x), word(y), word(z), r);
    ASSERT_EQ(value(r), (x & y) ^ (x & z) ^ (y & z));
    // Each function changes its word in place. The table is rebuilt for every x because the
    // expected values depend on it. The SIG pair ends in a shift, which drops the low bits where a
    // rotation would bring them round to the top.
    struct Function {
      void (*kwem)(Word&);
      std::uint32_t expected;
    } functions[] = {
        {in::EP0, rotr(x, 2) ^ rotr(x, 13) ^ rotr(x, 22)},
        {in::EP1, rotr(x, 6) ^ rotr(x, 11) ^ rotr(x, 25)},
        {in::SIG0, rotr(x, 7) ^ rotr(x, 18) ^ (x >> 3)},
        {in::SIG1, rotr(x, 17) ^ rotr(x, 19) ^ (x >> 10)},
    };
    for (const auto& f : functions) {
      Word w = word(x);
      f.kwem(w);
      ASSERT_EQ(value(w), f.expected);
    }
  }
}

// NIST CAVP byte-oriented SHA-256 files.
class Sha256Cavp : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so machines without the vectors report
  // skipped tests and not failures. The short message file stands for the whole set.
  void SetUp() override {
    if (!std::filesystem::exists(cavp::vectors_dir() / "SHA256ShortMsg.rsp")) {
      GTEST_SKIP() << "NIST vectors not found in " << cavp::vectors_dir();
    }
  }
  static void check_messages(const char* file) {
    const auto records = cavp::read(cavp::vectors_dir() / file);
    int checked = 0;
    for (const auto& record : records) {
      if (!record.has("Len")) continue;
      Bytes message = cavp::unhex(record["Msg"]);
      // Len counts bits. The record for the empty message still has "00" as its Msg, and the
      // resize to 0 drops that byte.
      message.resize(std::stoul(record["Len"]) / 8);
      ASSERT_EQ(hex(kwem_sha256(message)), record["MD"]) << file << " Len = " << record["Len"];
      ++checked;
    }
    // Without this, a file with no usable records would pass unnoticed.
    EXPECT_GT(checked, 0) << file << " holds no records";
  }
};

TEST_F(Sha256Cavp, ShortMessages) { check_messages("SHA256ShortMsg.rsp"); }
TEST_F(Sha256Cavp, LongMessages) { check_messages("SHA256LongMsg.rsp"); }

// The Monte Carlo chain: each of the 100 checkpoints hashes the last three
// digests, 1000 times over.
TEST_F(Sha256Cavp, MonteCarlo) {
  const auto records = cavp::read(cavp::vectors_dir() / "SHA256Monte.rsp");
  ASSERT_FALSE(records.empty());
  ASSERT_TRUE(records.front().has("Seed"));
  Bytes seed = cavp::unhex(records.front()["Seed"]);
  sha::SHA256_CTX ctx;
  int checkpoints = 0;
  for (const auto& record : records) {
    if (!record.has("MD")) continue;
    // Each checkpoint starts with three copies of the seed, so its first message is the seed three
    // times over.
    Bytes md0 = seed, md1 = seed, md2 = seed;
    for (int i = 3; i <= 1002; ++i) {
      std::array<std::uint8_t, 96> joined;
      std::copy(md0.begin(), md0.end(), joined.begin());
      std::copy(md1.begin(), md1.end(), joined.begin() + 32);
      std::copy(md2.begin(), md2.end(), joined.begin() + 64);
      sha::sha256_init(&ctx);
      sha::sha256_update(&ctx, sha::byte_ptr(joined.data()), 96);
      // The three digests move up before the final call overwrites md2; the other way round, the
      // old md2 would be lost to the next message. The message itself is already copied into
      // `joined`.
      md0 = md1;
      md1 = md2;
      sha::sha256_final(&ctx, sha::byte_ptr(md2.data()));
    }
    // The last digest is both the checkpoint's expected value and the seed of the next one, so a
    // single error carries into all later checkpoints.
    seed = md2;
    ASSERT_EQ(hex(seed.data(), seed.size()), record["MD"]) << "COUNT = " << record["COUNT"];
    ++checkpoints;
  }
  EXPECT_EQ(checkpoints, 100);
}

}  // namespace
