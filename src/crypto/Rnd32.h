#pragma once
// The entropy pool behind the random identifiers of requests, questionnaires, signatures,
// operators, nodes and the rest: 64 words that collect readings of the high-resolution clock while
// the application is idle, stirred with system random bytes at every harvest so that an identifier
// never waits for idle time.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace kv::crypto {

// The application's idle event: the main loop calls it when it has nothing to do; the handler sets
// done to false to be called again without waiting for a message.
using TIdleHandler = std::function<void(bool& done)>;
TIdleHandler& ApplicationIdleHandler();

// Characters of the identifiers: digits, then the Latin capitals in keyboard order.
inline constexpr char kRandomIdAlphabet[] = "0123456789QWERTYUIOPASDFGHJKLZXCVBNM";

class TRandom {
 public:
  // Attaches the pool to the application's idle event, keeping the handler that was there.
  TRandom();
  // Puts the previous idle handler back.
  ~TRandom();
  TRandom(const TRandom&) = delete;
  TRandom& operator=(const TRandom&) = delete;

  // One reading: the next slot gets the clock's low and high halves XORed in.
  void Stir();
  // Ready after 65 readings since the last harvest.
  bool Ready() const { return readingCount_ > 64; }

  // Harvests the pool into 1 to 8 words: the GOST R 34.11-94 digest of the 256 pool bytes, each
  // output word the XOR of 8 / m consecutive digest words. Takes the missing readings at once.
  // False for another count.
  bool GetRandomWords(std::span<uint32_t> words);

  uint16_t ReadingCount() const { return readingCount_; }
  uint16_t SlotIndex() const { return slotIndex_; }

 private:
  void Idle(bool& done);

  TIdleHandler previous_;
  uint16_t readingCount_ = 0;
  uint16_t slotIndex_ = 65535;  // the first reading goes to word 0
  std::array<uint32_t, 64> pool_{};
};

// The one pool of the process, created at the first call.
TRandom& RandomInstance();

// The identifier of `length` characters (every caller passes 12) made from a harvest of 8 words.
// Lengths above 48 give 48 characters; 0 or less the empty text.
std::string GenerateRandomId(int length);

// The identifier's characters from eight harvested words: the words as sixteen 16-bit values
// (low half first), each giving (length + 15) / 16 base-36 digits, least significant first.
std::string RandomIdFromWords(std::span<const uint32_t, 8> words, int length);

}  // namespace kv::crypto
