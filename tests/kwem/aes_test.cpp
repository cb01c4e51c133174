#include "kwem/aes.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include "cavp.h"
#include "kwem/aes_tabs.h"

namespace {

namespace aes = kwem::aes;
namespace tabs = kwem::aes_tabs;
using Block = std::array<std::uint8_t, 16>;
using Bytes = std::vector<std::uint8_t>;

// The key in the standard's byte order, as aes_key words.
aes::aes_key key_of(const std::uint8_t* bytes) {
  // The first byte of each group of four is the top byte of hi: 2b 7e 15 16 becomes hi 0x2B7E, lo
  // 0x1516.
  aes::aes_key key;
  for (int i = 0; i < 4; ++i) {
    key[i].hi = std::uint16_t(bytes[4 * i] << 8 | bytes[4 * i + 1]);
    key[i].lo = std::uint16_t(bytes[4 * i + 2] << 8 | bytes[4 * i + 3]);
  }
  return key;
}

// At least 16 bytes must follow offset; the length is not checked.
Block block_at(const Bytes& bytes, size_t offset = 0) {
  Block block;
  std::copy_n(bytes.begin() + std::ptrdiff_t(offset), 16, block.begin());
  return block;
}

// Uses whatever key was expanded last and overwrites aes::state, which still holds the plaintext
// after the return.
Block decrypt(const Block& ciphertext) {
  aes::state = ciphertext;
  aes::aesDecrypt();
  return aes::state;
}

Block operator^(Block a, const Block& b) {
  for (int i = 0; i < 16; ++i) a[i] ^= b[i];
  return a;
}

// Block by block in ECB mode, or in CBC mode with the caller chaining from iv.
Bytes decrypt_blocks(const Bytes& ciphertext, std::optional<Block> iv) {
  // The ciphertext must be whole blocks. iv is a by-value copy, so the chain starts afresh on each
  // call and the caller's IV stays as it was.
  Bytes plaintext;
  for (size_t pos = 0; pos < ciphertext.size(); pos += 16) {
    const Block c = block_at(ciphertext, pos);
    Block p = decrypt(c);
    if (iv) {
      p = p ^ *iv;
      // The next block is chained to this ciphertext block, not to its plaintext.
      iv = c;
    }
    plaintext.insert(plaintext.end(), p.begin(), p.end());
  }
  return plaintext;
}

// The reference result. iv may be null for ECB, which has no chaining value; the cipher argument
// decides how key and iv are read.
Bytes openssl_decrypt(const EVP_CIPHER* cipher, const std::uint8_t* key, const std::uint8_t* iv,
                      const Bytes& ciphertext) {
  Bytes plaintext(ciphertext.size());
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int length = 0;
  EVP_DecryptInit_ex(ctx, cipher, nullptr, key, iv);
  // With padding on, OpenSSL would hold back the last block and take its end for padding. These
  // ciphertexts are bare whole blocks, so with padding off one update call returns them all.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_DecryptUpdate(ctx, plaintext.data(), &length, ciphertext.data(), int(ciphertext.size()));
  EVP_CIPHER_CTX_free(ctx);
  return plaintext;
}

// Takes the low eight bits of each draw. The callers seed the generator with constants, so a
// failing case comes back on the next run.
Bytes random_bytes(std::mt19937& rng, size_t size) {
  Bytes bytes(size);
  for (auto& b : bytes) b = std::uint8_t(rng());
  return bytes;
}

class Aes : public ::testing::Test {
 protected:
  void SetUp() override { aes::init(); }
  void TearDown() override {
    aes::clearKeys();
    aes::internal::useFastestPath();
  }
};

TEST(AesTables, SboxesAreTheStandardOnesAndInverse) {
  EXPECT_EQ(tabs::sbox[0x00], 0x63);
  EXPECT_EQ(tabs::sbox[0x53], 0xED);
  EXPECT_EQ(tabs::sbox[0xFF], 0x16);
  EXPECT_EQ(tabs::isbox[0x00], 0x52);
  for (int a = 0; a < 256; ++a) {
    // Holding for all 256 values, this also proves that sbox is a permutation: two inputs with the
    // same output could not both be mapped back.
    EXPECT_EQ(tabs::isbox[tabs::sbox[a]], a);
    EXPECT_NE(tabs::sbox[a], a) << "no fixed points";
    EXPECT_NE(tabs::sbox[a], a ^ 0xFF) << "no opposite fixed points";
  }
}

// Each row is the linear map b -> a*b: column 1 is a, columns 2, 4 and 8 are
// successive doublings (xtime), and every other column is an xor of those.
TEST(AesTables, MultiplicationRowsAreProductsInTheField) {
  // Doubling in the AES field: shift left and, if bit 7 fell out, xor with 0x1B. For 0x57 this
  // gives 0xAE, then 0x15C cut to 0x5C and xored to 0x47, then 0x8E, the values checked at the end
  // of this test.
  auto xtime = [](int a) { return ((a << 1) ^ (a & 0x80 ? 0x1B : 0)) & 0xFF; };
  for (int a = 0; a < 256; ++a) {
    const std::uint8_t* row = &tabs::gfMultTab[16 * a];
    ASSERT_EQ(row[0], 0);
    ASSERT_EQ(row[1], a);
    ASSERT_EQ(row[2], xtime(a));
    ASSERT_EQ(row[4], xtime(row[2]));
    ASSERT_EQ(row[8], xtime(row[4]));
    for (int b = 0; b < 16; ++b) {
      // b is split into its bits, and an unset bit picks row[0], which is 0. For b = 14 the
      // product is row[2] ^ row[4] ^ row[8].
      ASSERT_EQ(row[b], row[b & 1] ^ row[b & 2] ^ row[b & 4] ^ row[b & 8]) << a << "*" << b;
    }
  }
  EXPECT_EQ(tabs::gfMultTab[16 * 0x57 + 0x02], 0xAE);
  EXPECT_EQ(tabs::gfMultTab[16 * 0x57 + 0x08], 0x8E);
  EXPECT_EQ(tabs::gfMultTab[16 * 0x57 + 0x04], 0x47);
}

// The constants are successive doublings of 1, so 0x80 is followed by 0x1B and then 0x36. Each
// sits in the word's first byte, the upper half of hi, and the other three bytes are zero.
TEST(AesTables, RoundConstantsInTheWordLayout) {
  const std::uint8_t powers[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(tabs::rcon[j].hi, powers[j] << 8) << j;
    EXPECT_EQ(tabs::rcon[j].lo, 0) << j;
  }
}

TEST_F(Aes, StandardExamplesDecryptAndScheduleEnds) {
  struct Case {
    const char *key, *plaintext, *ciphertext, *last_round_key;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
       "3925841d02dc09fbdc118597196a0b32", "d014f9a8c9ee2589e13f0cc8b6630ca6"},
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
       "69c4e0d86a7b0430d8cdb78070b4c55a", "13111d7fe3944a17f307a78b4d2b30c5"},
  };
  for (const auto& c : cases) {
    const Bytes key = cavp::unhex(c.key);
    aes::keyExpansion(key_of(key.data()));
    const auto& schedule = aes::internal::roundKeyBytes();
    EXPECT_TRUE(std::equal(key.begin(), key.end(), schedule.begin())) << "round key 0";
    // The schedule is 11 round keys of 16 bytes, 176 in all, so the last one starts at byte 160.
    EXPECT_EQ(Bytes(schedule.begin() + 160, schedule.end()), cavp::unhex(c.last_round_key));
    const auto& words = aes::internal::roundKey();
    // The same schedule is also kept as 44 words, and word 43 must agree with bytes 172 to 175.
    // For the first key these are b6 63 0c a6, so hi is 0xB663 and lo 0x0CA6.
    EXPECT_EQ(words[43].hi, schedule[172] << 8 | schedule[173]);
    EXPECT_EQ(words[43].lo, schedule[174] << 8 | schedule[175]);
    const Block ciphertext = block_at(cavp::unhex(c.ciphertext));
    EXPECT_EQ(decrypt(ciphertext), block_at(cavp::unhex(c.plaintext))) << c.key;
    // A second run with the same result shows that decrypting leaves the schedule intact.
    EXPECT_EQ(decrypt(ciphertext), block_at(cavp::unhex(c.plaintext))) << "again";
  }
}

// Both forms of the schedule, bytes and words, have to be zero afterwards, while the last
// plaintext stays readable in aes::state.
TEST_F(Aes, ClearKeysWipesTheScheduleAndLeavesState) {
  const Bytes key = cavp::unhex("2b7e151628aed2a6abf7158809cf4f3c");
  aes::keyExpansion(key_of(key.data()));
  const Block plaintext = decrypt(block_at(cavp::unhex("3925841d02dc09fbdc118597196a0b32")));
  aes::clearKeys();
  EXPECT_EQ(aes::state, plaintext);
  for (auto byte : aes::internal::roundKeyBytes()) ASSERT_EQ(byte, 0);
  for (auto word : aes::internal::roundKey()) ASSERT_TRUE(word.hi == 0 && word.lo == 0);
}

// Each of the 200 keys decrypts eight blocks, so a schedule is reused before the next expansion
// replaces it.
TEST_F(Aes, RandomBlocksUnderRandomKeysMatchOpenSsl) {
  std::mt19937 rng(99);
  for (int n = 0; n < 200; ++n) {
    const Bytes key = random_bytes(rng, 16);
    const Bytes ciphertext = random_bytes(rng, 16 * 8);
    aes::keyExpansion(key_of(key.data()));
    Bytes plaintext;
    for (size_t pos = 0; pos < ciphertext.size(); pos += 16) {
      const Block p = decrypt(block_at(ciphertext, pos));
      plaintext.insert(plaintext.end(), p.begin(), p.end());
    }
    ASSERT_EQ(plaintext, openssl_decrypt(EVP_aes_128_ecb(), key.data(), nullptr, ciphertext));
  }
}

// Every implementation of aesDecrypt on the same random keys and blocks: the
// portable one, and the vector ones where this build and CPU have them.
TEST_F(Aes, PortableAndVectorPathsMatchOpenSsl) {
  std::vector<aes::internal::Path> missing;
  for (const auto path : aes::internal::kPaths) {
    if (!aes::internal::usePath(path)) {
      missing.push_back(path);
      continue;
    }
    std::mt19937 rng(17);
    for (int n = 0; n < 300; ++n) {
      const Bytes key = random_bytes(rng, 16);
      const Bytes ciphertext = random_bytes(rng, 16 * 4);
      aes::keyExpansion(key_of(key.data()));
      ASSERT_EQ(decrypt_blocks(ciphertext, std::nullopt),
                openssl_decrypt(EVP_aes_128_ecb(), key.data(), nullptr, ciphertext))
          << aes::internal::name(path) << " path, key " << n;
    }
  }
  if (!missing.empty()) {
    GTEST_SKIP() << "this build or CPU lacks the " << aes::internal::name(missing.front())
                 << " path; the others were checked";
  }
}

// The encrypted viewer's use: 32 bytes of key material, the chaining value in
// bytes 0..15, the key in bytes 16..31 read as four little-endian words, the
// chain running on across chunks of different sizes.
TEST_F(Aes, ViewerStyleCbcChainMatchesOpenSsl) {
  std::mt19937 rng(5);
  std::array<std::uint8_t, 32> material;
  for (auto& b : material) b = std::uint8_t(rng());
  // Kept to show at the end that the key half of material is unchanged, while the chaining half
  // moves on.
  const auto original = material;
  const Bytes ciphertext = random_bytes(rng, 16 * 3000);

  std::uint8_t openssl_key[16];
  for (int j = 0; j < 4; ++j) {
    // A little-endian word has its most significant byte last, so OpenSSL's byte order is each
    // group of four reversed: 01 02 03 04 becomes 04 03 02 01. The words built further down hold
    // the same key, there as hi 0x0403 and lo 0x0201.
    for (int b = 0; b < 4; ++b) openssl_key[4 * j + b] = material[16 + 4 * j + 3 - b];
  }
  // Has to run before the loop, which overwrites the IV in material.
  const Bytes expected =
      openssl_decrypt(EVP_aes_128_cbc(), openssl_key, material.data(), ciphertext);

  aes::aes_key key;
  const std::uint8_t* p = &material[16];
  for (int j = 0; j < 4; ++j) {
    key[j].lo = std::uint16_t(p[4 * j] + 256 * p[4 * j + 1]);
    key[j].hi = std::uint16_t(p[4 * j + 2] + 256 * p[4 * j + 3]);
  }
  aes::keyExpansion(key);
  Bytes chunk_data = ciphertext;
  std::uniform_int_distribution<size_t> blocks_per_chunk(1, 512);
  for (size_t start = 0; start < chunk_data.size();) {
    const size_t end = std::min(chunk_data.size(), start + 16 * blocks_per_chunk(rng));
    for (size_t pos = start; pos < end; pos += 16) {
      std::uint8_t nextiv[16];
      // The ciphertext is saved before its place in chunk_data is overwritten by plaintext,
      // because the following block is chained to it.
      for (int i = 0; i < 16; ++i) nextiv[i] = aes::state[i] = chunk_data[pos + i];
      aes::aesDecrypt();
      for (int i = 0; i < 16; ++i) aes::state[i] ^= material[i];
      for (int i = 0; i < 16; ++i) {
        chunk_data[pos + i] = aes::state[i];
        material[i] = nextiv[i];
      }
    }
    start = end;
  }
  aes::clearKeys();

  EXPECT_EQ(chunk_data, expected);
  // The chain ends on the last ciphertext block, which is where a further chunk would continue.
  EXPECT_TRUE(std::equal(material.begin(), material.begin() + 16, ciphertext.end() - 16));
  EXPECT_TRUE(std::equal(material.begin() + 16, material.end(), original.begin() + 16));
}

// Every length from 0 to 40 blocks (groups of 16 and what is left), cut into
// two calls at every point and into random runs of calls, on every path: the
// plaintext is OpenSSL's, the chain ends on the last ciphertext block, state
// on the last plaintext block.
TEST_F(Aes, MultiBlockCbcMatchesOpenSslForEveryLengthAndSplit) {
  std::mt19937 rng(23);
  const Bytes key = random_bytes(rng, 16);
  const Bytes iv = random_bytes(rng, 16);
  const Bytes all = random_bytes(rng, 16 * 40);
  for (const auto path : aes::internal::kPaths) {
    if (!aes::internal::usePath(path)) continue;
    aes::keyExpansion(key_of(key.data()));
    for (size_t blocks = 0; blocks <= 40; ++blocks) {
      const Bytes ciphertext(all.begin(), all.begin() + std::ptrdiff_t(16 * blocks));
      const Bytes expected = openssl_decrypt(EVP_aes_128_cbc(), key.data(), iv.data(), ciphertext);
      std::vector<std::vector<size_t>> splits;
      for (size_t cut = 0; cut <= blocks; ++cut) splits.push_back({cut, blocks - cut});
      for (int n = 0; n < 20; ++n) {
        std::vector<size_t> calls;
        for (size_t left = blocks; left > 0;) {
          calls.push_back(std::uniform_int_distribution<size_t>(1, left)(rng));
          left -= calls.back();
        }
        splits.push_back(calls);
      }
      for (const auto& calls : splits) {
        Bytes data = ciphertext;
        Block chain = block_at(iv);
        aes::state = {};
        size_t at = 0;
        for (size_t count : calls) {
          aes::aesDecryptCbc(data.data() + 16 * at, count, chain.data());
          at += count;
        }
        ASSERT_EQ(data, expected) << aes::internal::name(path) << ", " << blocks
                                  << " blocks, first call " << calls.front();
        ASSERT_EQ(chain, blocks ? block_at(ciphertext, 16 * (blocks - 1)) : block_at(iv));
        ASSERT_EQ(aes::state, blocks ? block_at(expected, 16 * (blocks - 1)) : Block{});
      }
    }
  }
}

// NIST CAVP AES-128 files, every record run as a decryption.
class AesCavp : public Aes {
 protected:
  // One file stands for the whole set here. A skip in SetUp keeps the test body from running, but
  // TearDown still does.
  void SetUp() override {
    Aes::SetUp();
    if (!std::filesystem::exists(cavp::vectors_dir() / "ECBGFSbox128.rsp")) {
      GTEST_SKIP() << "NIST vectors not found in " << cavp::vectors_dir();
    }
  }
  static std::vector<cavp::Record> records(const std::string& file, const char* section) {
    std::vector<cavp::Record> selected;
    for (auto& record : cavp::read(cavp::vectors_dir() / file)) {
      // Only blocks of lines with a KEY are test cases. The name of the section is compared in
      // full, without its brackets.
      if (record.section == section && record.has("KEY")) selected.push_back(std::move(record));
    }
    return selected;
  }
  static void expand(const cavp::Record& record) {
    // The unhexed bytes live until the end of this statement, long enough for key_of to copy them
    // into words.
    aes::keyExpansion(key_of(cavp::unhex(record["KEY"]).data()));
  }
};

// Known-answer and multi-block tests: in both sections CIPHERTEXT decrypts to
// PLAINTEXT, in CBC mode chained from IV.
TEST_F(AesCavp, KnownAnswerAndMultiBlockRecords) {
  for (const char* mode : {"ECB", "CBC"}) {
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"}) {
      const std::string file = std::string(mode) + kind + "128.rsp";
      for (const char* section : {"ENCRYPT", "DECRYPT"}) {
        const auto selected = records(file, section);
        // An unreadable file gives no records, and the loop below would then pass without checking
        // anything.
        EXPECT_FALSE(selected.empty()) << file << " " << section;
        for (const auto& record : selected) {
          expand(record);
          // Declared per record, so each chain starts from its own IV; a record without one is
          // decrypted as ECB.
          std::optional<Block> iv;
          if (record.has("IV")) iv = block_at(cavp::unhex(record["IV"]));
          ASSERT_EQ(decrypt_blocks(cavp::unhex(record["CIPHERTEXT"]), iv),
                    cavp::unhex(record["PLAINTEXT"]))
              << file << " " << section << " COUNT = " << record["COUNT"];
        }
      }
    }
  }
}

// ECB Monte Carlo: both directions run a plain chain of 1000 cipher calls, so
// 1000 decryptions of CIPHERTEXT give PLAINTEXT.
TEST_F(AesCavp, EcbMonteCarlo) {
  for (const char* section : {"ENCRYPT", "DECRYPT"}) {
    const auto selected = records("ECBMCT128.rsp", section);
    // The exact count catches a short or missing file before the loop, which makes 100 * 1000
    // decryptions per section.
    ASSERT_EQ(selected.size(), 100u) << section;
    for (const auto& record : selected) {
      expand(record);
      Block text = block_at(cavp::unhex(record["CIPHERTEXT"]));
      for (int j = 0; j < 1000; ++j) text = decrypt(text);
      ASSERT_EQ(text, block_at(cavp::unhex(record["PLAINTEXT"])))
          << section << " COUNT = " << record["COUNT"];
    }
  }
}

// CBC Monte Carlo decryption as the validation procedure runs it: block 0 is
// chained to IV, and the next input is IV, then the plaintext two steps back.
TEST_F(AesCavp, CbcMonteCarloDecrypt) {
  const auto selected = records("CBCMCT128.rsp", "DECRYPT");
  ASSERT_EQ(selected.size(), 100u);
  for (const auto& record : selected) {
    expand(record);
    const Block iv = block_at(cavp::unhex(record["IV"]));
    Block ct = block_at(cavp::unhex(record["CIPHERTEXT"]));
    Block chain = iv, pt{}, previous_pt{};
    for (int j = 0; j < 1000; ++j) {
      pt = decrypt(ct) ^ chain;
      chain = ct;
      // previous_pt still holds the plaintext of the step before, so it must be read here, ahead
      // of its update. Step 0 passes on iv, step 1 passes on pt[0], step 2 passes on pt[1].
      ct = j == 0 ? iv : previous_pt;
      previous_pt = pt;
    }
    ASSERT_EQ(pt, block_at(cavp::unhex(record["PLAINTEXT"]))) << "COUNT = " << record["COUNT"];
  }
}

// CBC Monte Carlo encryption, checked backwards. The encryption feeds block j
// the ciphertext two steps back, so D(c[j]) = c[j-1] ^ c[j-2] for j >= 2. From
// c[999] (CIPHERTEXT) and c[998] (the next record's PLAINTEXT) decryption walks
// back to c[0] and c[1], which must give the record's IV and PLAINTEXT.
TEST_F(AesCavp, CbcMonteCarloEncryptRunBackwards) {
  const auto selected = records("CBCMCT128.rsp", "ENCRYPT");
  ASSERT_EQ(selected.size(), 100u);
  // Each record needs its successor for c[998], so the last of the 100 serves only as a successor
  // and 99 are checked.
  for (size_t i = 0; i + 1 < selected.size(); ++i) {
    const auto& record = selected[i];
    const auto& next = selected[i + 1];
    ASSERT_EQ(next["IV"], record["CIPHERTEXT"]) << "records chain on";
    expand(record);
    const Block iv = block_at(cavp::unhex(record["IV"]));
    Block newer = block_at(cavp::unhex(record["CIPHERTEXT"]));
    Block older = block_at(cavp::unhex(next["PLAINTEXT"]));
    // At j = 999 newer is c[999] and older c[998], which gives c[997]. After j = 2 newer is c[1]
    // and older c[0].
    for (int j = 999; j >= 2; --j) {
      const Block oldest = decrypt(newer) ^ older;
      newer = older;
      older = oldest;
    }
    // c[1] was encrypted from iv chained to c[0], and c[0] from PLAINTEXT chained to iv, so these
    // two steps undo the start of the chain.
    EXPECT_EQ(decrypt(newer) ^ older, iv) << "COUNT = " << record["COUNT"];
    EXPECT_EQ(decrypt(older) ^ iv, block_at(cavp::unhex(record["PLAINTEXT"])))
        << "COUNT = " << record["COUNT"];
  }
}

}  // namespace
