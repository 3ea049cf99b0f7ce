#pragma once
// Samsung SSP1601, the DSP inside the SVP cartridge. The core executes one
// instruction word that its driver has already fetched; it keeps no notion of
// time. Program memory and the external registers belong to the host.
#include <array>
#include <cstdint>

enum class Ssp1601Register : uint8_t {
  Blind = 0,
  X = 1,
  Y = 2,
  A = 3,
  ST = 4,
  STACK = 5,
  PC = 6,
  P = 7,
  PM0 = 8,
  PM1 = 9,
  PM2 = 10,
  XST = 11,
  PM4 = 12,
  None13 = 13,
  PMC = 14,
  AL = 15,
};

enum class Ssp1601ExternalAccess : uint8_t {
  Read = 0,
  Write = 1,
  ProgramPmacRead = 2,
  ProgramPmacWrite = 3,
  ResetPmc = 4,
};

class Ssp1601Host {
 public:
  virtual ~Ssp1601Host() = default;
  virtual uint16_t readProgramWord(uint16_t address) = 0;
  // Told after each word fetched at PC that advanced PC.
  virtual void noteProgramFetch() = 0;
  virtual uint16_t readExternalRegister(Ssp1601Register reg, Ssp1601ExternalAccess access) = 0;
  virtual void writeExternalRegister(Ssp1601Register reg, uint16_t value, Ssp1601ExternalAccess access) = 0;
  // Asked by the driver before each instruction, never by the core.
  virtual bool externalExecutionBlocked() const = 0;
};

struct Ssp1601StepResult {
  enum Status : uint8_t { Ok = 0, IllegalInstruction = 1, StackUnderflow = 2, StackOverflow = 3 };
  uint8_t status = Ok;
  uint16_t opcode = 0;
  uint16_t pc = 0;
  uint32_t cycles = 0;
};

// Cost in DSP cycles of each opcode value; depends only on opcode >> 9.
extern const std::array<uint8_t, 65536> kOpcodeCycles;
inline constexpr uint32_t kMaxSspCyclesPerRunChunk = 4096;

class Ssp1601Core {
 public:
  enum class AluOp : uint8_t { Sub = 0, Cmp = 1, Add = 2, And = 3, Or = 4, Eor = 5 };

  static constexpr uint16_t kStN = 0x8000;
  static constexpr uint16_t kStZ = 0x2000;
  static constexpr int kStackDepth = 6;

  // Executes the opcode fetched at pc (PC already points past it). Inline so
  // that the driver's loop keeps the result in registers: reading a record
  // back right after its field-wise stores stalls store forwarding.
  Ssp1601StepResult executeFetchedOpcode(uint16_t opcode, uint16_t fetchedPc, uint32_t cycles) {
    status_ = Ssp1601StepResult::Ok;
    decode<true>(opcode);
    const Ssp1601StepResult result{status_, opcode, fetchedPc, cycles};
    lastStep = result;
    return result;
  }
  // The general decoder alone, without the fast path for common opcodes.
  Ssp1601StepResult executeFetchedOpcodeGeneral(uint16_t opcode, uint16_t pc, uint32_t cycles);
  void applyProgramIndirectAlu(AluOp op, uint16_t opcode);
  void loadMultiplyOperands(uint16_t opcode);

  uint16_t ah() const { return uint16_t(a >> 16); }
  uint16_t al() const { return uint16_t(a); }
  int32_t product() const { return int32_t(uint32_t(int32_t(x) * int32_t(y)) << 1); }

  Ssp1601Host* host = nullptr;
  int16_t x = 0;
  int16_t y = 0;
  uint32_t a = 0;
  uint16_t st = 0;
  uint16_t pc = 0;
  int32_t p = 0;
  Ssp1601StepResult lastStep;
  uint8_t stackPointer = 0;
  uint16_t stack[kStackDepth] = {};
  uint8_t r[8] = {};
  uint16_t ram[2][256] = {};

  // The registers in the cartridge's save-state record (big-endian). The
  // host pointer is the owner's; the step status is rebuilt by each step.
  template <class F>
  void visitState(F& f) {
    f(x), f(y), f(a), f(st), f(pc), f(p), f(stackPointer);
    f.refuseUnless(stackPointer <= kStackDepth);
    f(stack), f(r), f(ram);
    f(lastStep.status);
    f.refuseUnless(lastStep.status <= Ssp1601StepResult::StackOverflow);
    f(lastStep.opcode), f(lastStep.pc), f(lastStep.cycles);
  }

 private:
  bool fastPath(uint16_t opcode);
  // Instantiated in ssp1601.cpp for both values.
  template <bool kFast>
  void decode(uint16_t opcode);

  uint16_t fetchWord();
  uint16_t readRegister(unsigned reg);
  uint32_t aluOperand(unsigned reg);
  void writeRegister(unsigned reg, uint16_t value);
  uint16_t& ramOperand(uint16_t opcode);
  void modifyPointer(unsigned index, unsigned modifier);
  void afterRamOperand(uint16_t opcode);
  uint16_t& multiplyOperand(unsigned bank, unsigned field);
  void setFlags(uint32_t result);
  void alu(AluOp op, uint32_t operand);
  bool condition(uint16_t opcode);
  void updateProduct() { p = product(); }
  uint8_t ringStep(uint8_t value, int delta) const;

  uint8_t status_ = 0;
};
