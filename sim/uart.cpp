#include "uart.h"

#include <uart_registers.h>

#include <cstdio>

namespace board {
namespace {

// Bit 6 of the line status register: the shift register is empty too.
constexpr uint32_t transmitter_empty = 0x40;

std::string access_problem(uint32_t offset, unsigned size, uint32_t expected)
{
    if (size != 4) {
        return std::to_string(size) + "-byte access";
    }
    if (offset != expected) {
        char text[32];
        std::snprintf(text, sizeof text, "register 0x%02x", static_cast<unsigned>(offset));
        return text;
    }
    return "";
}

} // namespace

Uart::Uart(unsigned busy_reads) : busy_reads_(busy_reads) {}

Uart::Read Uart::read(uint32_t offset, unsigned size)
{
    std::string problem = access_problem(offset, size, UART_LSR);
    if (!problem.empty()) {
        return {0, std::move(problem)};
    }
    ++status_reads_;
    if (busy_ > 0) {
        --busy_;
        return {0, ""};
    }
    ++empty_reads_;
    return {UART_LSR_THRE | transmitter_empty, ""};
}

std::string Uart::write(uint32_t offset, unsigned size, uint32_t value)
{
    std::string problem = access_problem(offset, size, UART_THR);
    if (problem.empty() && busy_ > 0) {
        problem = "store while busy";
    }
    // A narrow store into the holding register's word still sends its byte.
    if (offset < 4) {
        sent_.push_back(static_cast<char>(value & 0xff));
        busy_ = busy_reads_;
        empty_reads_ = 0;
    }
    return problem;
}

} // namespace board
