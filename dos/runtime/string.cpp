// The byte and string routines that the library and the compiler call. The
// block moves take the whole 32-bit size_t (32-bit addressing: ESI, EDI and
// ECX, not SI, DI and CX), so they do what they are asked whatever the size.

#include <cstring>

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    // rep movsb is the 386's own block copy; the compiler would otherwise turn
    // a loop back into a call of this function.
    asm volatile("rep movsb (%%esi), %%es:(%%edi)" : "+D"(t), "+S"(f), "+c"(n) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    const auto* f = static_cast<const unsigned char*>(from);
    if (t <= f || t >= f + n) {
        return memcpy(to, from, n);
    }
    t += n - 1;
    f += n - 1;
    asm volatile("std\n\trep movsb (%%esi), %%es:(%%edi)\n\tcld"
                 : "+D"(t), "+S"(f), "+c"(n)
                 :
                 : "memory");
    return to;
}

void* memset(void* to, int byte, size_t n) {
    auto* t = static_cast<unsigned char*>(to);
    asm volatile("rep stosb %%al, %%es:(%%edi)" : "+D"(t), "+c"(n) : "a"(byte) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t n) {
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        if (x[i] != y[i]) {
            return x[i] < y[i] ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* bytes, int byte, size_t n) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        if (at[i] == static_cast<unsigned char>(byte)) {
            return const_cast<unsigned char*>(at + i);
        }
    }
    return nullptr;
}

size_t strlen(const char* text) {
    size_t n = 0;
    if (text != nullptr) {
        while (text[n] != '\0') {
            ++n;
        }
    }
    return n;
}

char* strcpy(char* to, const char* from) {
    return static_cast<char*>(memcpy(to, from, strlen(from) + 1));
}

char* strncpy(char* to, const char* from, size_t n) {
    size_t i = 0;
    for (; i < n && from[i] != '\0'; ++i) {
        to[i] = from[i];
    }
    for (; i < n; ++i) {
        to[i] = '\0';
    }
    return to;
}

int strcmp(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

}  // extern "C"
