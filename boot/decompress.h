// The kernel stream's range-coded data decoded into the kernel region at the load address.
#pragma once

enum class decode_result { success, data_error };

decode_result decompress_kernel();
