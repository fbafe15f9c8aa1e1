/*
 * Implements recording: one atomic counter gives ids to texture identities and passes and serials
 * to frames, so none of these repeat; a mutex guards the registered program list while it grows. A
 * frame's vectors are cleared on reset but keep their capacity, and commands, textures and passes
 * are appended and answered by index.
 */
#include "ui/renderframe.h"

#include <mutex>

namespace qo::ui {
namespace {

std::atomic<std::uint64_t> nextId{1};

std::vector<ProgramSpec>& programs() {
  static std::vector<ProgramSpec> list;
  return list;
}
std::mutex& programsLock() {
  static std::mutex m;
  return m;
}

}  // namespace

TextureIdentity::TextureIdentity() : id(nextId.fetch_add(1, std::memory_order_relaxed)) {}

RenderPass::RenderPass() : id_(nextId.fetch_add(1, std::memory_order_relaxed)) {}
RenderPass::~RenderPass() = default;

int registerProgram(ProgramSpec spec) {
  std::lock_guard lock(programsLock());
  programs().push_back(std::move(spec));
  return static_cast<int>(programs().size()) - 1;
}

const std::vector<ProgramSpec>& registeredPrograms() {
  // Registration ends with static initialisation; the list is read only afterwards.
  return programs();
}

RecordedFrame::RecordedFrame() {
  commands_.reserve(256);
  textures_.reserve(64);
  passes_.reserve(16);
  params_.reserve(32 * 1024);
}

void RecordedFrame::reset(QSize pixelSize, double dpr, const QColor& clear) {
  pixelSize_ = pixelSize;
  // A non-positive ratio falls back to 1.
  dpr_ = dpr > 0 ? dpr : 1;
  clear_ = clear.toRgb();
  serial_ = nextId.fetch_add(1, std::memory_order_relaxed);
  warmOnly_ = false;
  surfaceGeneration_ = 0;
  commands_.clear();
  textures_.clear();
  passes_.clear();
  params_.clear();
}

Command& RecordedFrame::add(Command::Op op) {
  commands_.emplace_back();
  commands_.back().op = op;
  return commands_.back();
}

std::int32_t RecordedFrame::addTexture(const TextureUse& use) {
  textures_.push_back(use);
  return static_cast<std::int32_t>(textures_.size()) - 1;
}

std::int32_t RecordedFrame::addPass(const std::shared_ptr<RenderPass>& pass) {
  // Searching from the end finds a pass just added again at once; a pass already held answers its
  // old index, not a new one.
  for (std::size_t i = passes_.size(); i-- > 0;)
    if (passes_[i] == pass) return static_cast<std::int32_t>(i);
  passes_.push_back(pass);
  return static_cast<std::int32_t>(passes_.size()) - 1;
}

std::uint32_t RecordedFrame::addParams(const void* data, std::size_t size) {
  // Rounds the end up to a multiple of 16: a buffer of 20 bytes gives offset 32, while 32 stays
  // 32.
  const std::size_t offset = (params_.size() + 15) & ~std::size_t(15);
  params_.resize(offset + size);
  // With zero bytes, memcpy is never called.
  if (size) std::memcpy(params_.data() + offset, data, size);
  return static_cast<std::uint32_t>(offset);
}

}  // namespace qo::ui
