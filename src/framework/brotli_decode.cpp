/*
 * Decodes one brotli stream with the streaming decoder, writing into a 16 KiB chunk that is
 * appended to the result after each round until the decoder reports success or failure. The
 * decoder state is owned by a unique_ptr, so it is destroyed on every return.
 */
#include "framework/brotli_decode.h"

#include <brotli/decode.h>

#include <memory>

namespace orvandel {

std::optional<std::string> brotli_decode(std::span<const unsigned char> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;

    std::string out;
    size_t available_in = stream.size();
    const uint8_t* next_in = stream.data();
    unsigned char chunk[16384];
    for (;;) {
        size_t available_out = sizeof chunk;
        uint8_t* next_out = chunk;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out,
                                                                   &next_out, nullptr);
        // The bytes of each round are kept before the result is checked. A NEEDS_MORE_OUTPUT round
        // has filled the chunk, and the SUCCESS round may still have written the last part.
        out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - available_out);
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the stream mean the entry is not one brotli stream.
                if (available_in != 0) return std::nullopt;
                return out;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The chunk was full: the next round reuses it, and next_in and available_in carry
                // on from where this round stopped.
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace orvandel
