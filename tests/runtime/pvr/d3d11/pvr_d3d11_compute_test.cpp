// The renderer's compute decoder, compiled by glslang to SPIR-V and run on the
// host's Vulkan device (lavapipe in CI), against the CPU texture decoder: the
// same raw snapshot and DecodeState constants the back end gives its
// dispatch, every texel equal. Skips with one line when glslangValidator, the
// Vulkan loader or a Vulkan device is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/library.h"
#include "runtime/core/dc_runtime.h"
#include "runtime/pvr/d3d11/pvr_d3d11.h"
#include "runtime/pvr/ta/pvr_ta.h"
#include "runtime/pvr/texture/pvr_tex_cache.h"
#include "runtime/pvr/texture/pvr_texture.h"

#if __has_include(<vulkan/vulkan.h>)
#define VK_NO_PROTOTYPES
#include <vulkan/vulkan.h>
// Set only when the header was found, so the rest still builds without it. VK_NO_PROTOTYPES leaves
// just the types and PFN_ pointer types declared, which lets the class below use the real function
// names for its members and needs no link against the loader.
#define MLV_HAVE_VULKAN_HEADERS 1
#endif

namespace {

using namespace maltavane_generated;

// The compute text as SPIR-V: t0 at binding 0, u0 at 1, b0 at 2. Empty with
// `why` set when glslang is missing or refuses it.
std::vector<u32> compute_spirv(std::string& why) {
  // The shell's own lookup answers through its exit status; a missing tool is told apart here from
  // a tool that rejects the text further down.
  if (std::system("command -v glslangValidator >/dev/null 2>&1") != 0) {
    why = "glslangValidator is not installed (glslang-tools)";
    return {};
  }
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "mlv_cs_vk.hlsl", spv = dir + "mlv_cs_vk.spv", log = dir + "mlv_cs_vk.log";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the compiler opens it.
  std::ofstream(src) << pvr_gpu_product_shader_text(PVRD3DShaderKind::Compute);
  // -D reads the source as HLSL and -V emits SPIR-V for Vulkan. The shifts keep the three
  // registers, all numbered 0 in HLSL, from landing on one binding: t0 stays at 0, u0 becomes 0 +
  // 1 = 1 and b0 becomes 0 + 2 = 2. build() and decode() rely on these numbers.
  const std::string cmd =
      "glslangValidator -D -V -e main -S comp --shift-image-binding 1 --shift-cbuffer-binding 2 -o " + spv + " " + src +
      " >" + log + " 2>&1";
  // The status is kept and judged only after the files are removed, so a failed compile leaves
  // none of them behind either.
  const int rc = std::system(cmd.c_str());
  std::ifstream in(spv, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(src.c_str());
  std::remove(spv.c_str());
  std::remove(log.c_str());
  // A SPIR-V module is a stream of 32-bit words that starts with a five-word header, hence at
  // least 20 bytes and a multiple of 4. If no output file was written, the read gives an empty
  // string and is caught here too.
  if (rc != 0 || bytes.size() < 20 || bytes.size() % 4 != 0) {
    why = "glslang refused the compute text (rc " + std::to_string(rc) + ")";
    return {};
  }
  std::vector<u32> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  return words;
}

#ifdef MLV_HAVE_VULKAN_HEADERS

// One compute device with the decoder's pipeline; every call checks its
// result and gives up with `error` set.
class VulkanDecoder {
 public:
  // Handles open() or build() stopping half way: whatever was not made is still null and is passed
  // over. The wait comes first because objects must not be destroyed while the queue uses them,
  // and the device goes after everything made from it, the instance last.
  ~VulkanDecoder() {
    if (device_ != VK_NULL_HANDLE) {
      vkDeviceWaitIdle(device_);
      if (pipeline_) vkDestroyPipeline(device_, pipeline_, nullptr);
      if (pipeline_layout_) vkDestroyPipelineLayout(device_, pipeline_layout_, nullptr);
      if (set_layout_) vkDestroyDescriptorSetLayout(device_, set_layout_, nullptr);
      if (module_) vkDestroyShaderModule(device_, module_, nullptr);
      if (pool_) vkDestroyCommandPool(device_, pool_, nullptr);
      vkDestroyDevice(device_, nullptr);
    }
    if (instance_ != VK_NULL_HANDLE) vkDestroyInstance(instance_, nullptr);
  }

  // False with `why` when there is no loader or no device.
  bool open(std::string& why) {
    // The loader stays loaded for the whole process: drivers keep state of
    // their own past vkDestroyInstance, and unloading them under a leak
    // checker hides whose it is.
    static platform::Library library_;
    // The library object is shared by all decoders in the process, so a later open() finds it
    // loaded and goes on to its own instance.
    if (!library_.is_open() && !library_.open("libvulkan.so.1")) {
      why = "no Vulkan loader (libvulkan1): " + library_.error();
      return false;
    }
    // This is the one symbol looked up in the library itself; load() asks it for all the others.
    get_ = reinterpret_cast<PFN_vkGetInstanceProcAddr>(library_.symbol("vkGetInstanceProcAddr"));
    if (get_ == nullptr) {
      why = "the Vulkan loader has no vkGetInstanceProcAddr";
      return false;
    }
    // vkCreateInstance has to be fetched with a null instance, since none exists yet. The other
    // functions are asked for with the instance it makes.
    load(VK_NULL_HANDLE, vkCreateInstance, "vkCreateInstance");
    VkApplicationInfo app{};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_0;
    VkInstanceCreateInfo ici{};
    ici.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    ici.pApplicationInfo = &app;
    if (vkCreateInstance == nullptr || vkCreateInstance(&ici, nullptr, &instance_) != VK_SUCCESS) {
      why = "no Vulkan instance";
      return false;
    }
// One name serves twice: as the member to fill and, through #name, as the string to look up. Each
// function declared with MLV_VK_FN at the end of the class needs a line here, or its pointer stays
// null.
#define MLV_VK(name) load(instance_, name, #name)
    MLV_VK(vkDestroyInstance);
    MLV_VK(vkEnumeratePhysicalDevices);
    MLV_VK(vkGetPhysicalDeviceQueueFamilyProperties);
    MLV_VK(vkGetPhysicalDeviceMemoryProperties);
    MLV_VK(vkGetPhysicalDeviceProperties);
    MLV_VK(vkCreateDevice);
    MLV_VK(vkDestroyDevice);
    MLV_VK(vkDeviceWaitIdle);
    MLV_VK(vkGetDeviceQueue);
    MLV_VK(vkCreateBuffer);
    MLV_VK(vkDestroyBuffer);
    MLV_VK(vkGetBufferMemoryRequirements);
    MLV_VK(vkCreateImage);
    MLV_VK(vkDestroyImage);
    MLV_VK(vkGetImageMemoryRequirements);
    MLV_VK(vkCreateImageView);
    MLV_VK(vkDestroyImageView);
    MLV_VK(vkAllocateMemory);
    MLV_VK(vkFreeMemory);
    MLV_VK(vkBindBufferMemory);
    MLV_VK(vkBindImageMemory);
    MLV_VK(vkMapMemory);
    MLV_VK(vkUnmapMemory);
    MLV_VK(vkCreateShaderModule);
    MLV_VK(vkDestroyShaderModule);
    MLV_VK(vkCreateDescriptorSetLayout);
    MLV_VK(vkDestroyDescriptorSetLayout);
    MLV_VK(vkCreatePipelineLayout);
    MLV_VK(vkDestroyPipelineLayout);
    MLV_VK(vkCreateComputePipelines);
    MLV_VK(vkDestroyPipeline);
    MLV_VK(vkCreateDescriptorPool);
    MLV_VK(vkDestroyDescriptorPool);
    MLV_VK(vkAllocateDescriptorSets);
    MLV_VK(vkUpdateDescriptorSets);
    MLV_VK(vkCreateCommandPool);
    MLV_VK(vkDestroyCommandPool);
    MLV_VK(vkAllocateCommandBuffers);
    MLV_VK(vkBeginCommandBuffer);
    MLV_VK(vkEndCommandBuffer);
    MLV_VK(vkCmdBindPipeline);
    MLV_VK(vkCmdBindDescriptorSets);
    MLV_VK(vkCmdDispatch);
    MLV_VK(vkCmdPipelineBarrier);
    MLV_VK(vkCmdCopyImageToBuffer);
    MLV_VK(vkQueueSubmit);
    MLV_VK(vkQueueWaitIdle);
#undef MLV_VK
    // Checked once after the whole list, as load() remembers a failure instead of returning it.
    // From here on every pointer is set.
    if (missing_ != nullptr) {
      why = std::string("the Vulkan loader lacks ") + missing_;
      return false;
    }
    u32 count = 0;
    // The usual two calls: the first, with a null array, only asks for the count, the second fills
    // the vector sized from it.
    vkEnumeratePhysicalDevices(instance_, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count != 0) vkEnumeratePhysicalDevices(instance_, &count, devices.data());
    for (VkPhysicalDevice pd : devices) {
      u32 families = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(pd, &families, nullptr);
      std::vector<VkQueueFamilyProperties> props(families);
      vkGetPhysicalDeviceQueueFamilyProperties(pd, &families, props.data());
      for (u32 i = 0; i < families; ++i) {
        // The first device with a compute queue wins, in the loader's order. This break leaves
        // only the family loop; the test of physical_ after it ends the device loop.
        if ((props[i].queueFlags & VK_QUEUE_COMPUTE_BIT) != 0) {
          physical_ = pd;
          family_ = i;
          break;
        }
      }
      if (physical_ != VK_NULL_HANDLE) break;
    }
    if (physical_ == VK_NULL_HANDLE) {
      why = "no Vulkan device with a compute queue (lavapipe: mesa-vulkan-drivers)";
      return false;
    }
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{};
    qci.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    qci.queueFamilyIndex = family_;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    VkDeviceCreateInfo dci{};
    dci.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    if (vkCreateDevice(physical_, &dci, nullptr, &device_) != VK_SUCCESS) {
      why = "vkCreateDevice failed";
      return false;
    }
    vkGetDeviceQueue(device_, family_, 0, &queue_);
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(physical_, &props);
    // Puts the driver's device name in the test log, so a mismatch can be tied to the
    // implementation that ran.
    std::printf("[vulkan] %s\n", props.deviceName);
    // Kept for Run::memory, which searches these types for each allocation.
    vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
    return true;
  }

  // The compute pipeline of `spirv`; false with `error`.
  bool build(const std::vector<u32>& spirv, std::string& error) {
    // Needs a successful open(). On failure the objects made so far stay in their members, and the
    // destructor releases them.
    VkShaderModuleCreateInfo smi{};
    smi.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // codeSize counts bytes while the vector holds 32-bit words.
    smi.codeSize = spirv.size() * 4;
    smi.pCode = spirv.data();
    VkDescriptorSetLayoutBinding b[3] = {};
    const VkDescriptorType types[3] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                       VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
    // The array position is the binding number, so the order raw bytes, output image, constants
    // must agree with the register shifts in compute_spirv and with the writes in decode().
    for (u32 i = 0; i < 3; ++i) {
      b[i].binding = i;
      b[i].descriptorType = types[i];
      b[i].descriptorCount = 1;
      b[i].stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    }
    VkDescriptorSetLayoutCreateInfo dli{};
    dli.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    dli.bindingCount = 3;
    dli.pBindings = b;
    VkPipelineLayoutCreateInfo pli{};
    pli.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    pli.setLayoutCount = 1;
    // set_layout_ is still null at this point; only its address is stored. The chain of calls
    // below runs left to right and creates the set layout before the pipeline layout reads it
    // through this pointer, so the two must not be swapped.
    pli.pSetLayouts = &set_layout_;
    VkCommandPoolCreateInfo cpi{};
    cpi.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    cpi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    // Must be the family the queue was taken from, because a command buffer can only be submitted
    // to a queue of its pool's family.
    cpi.queueFamilyIndex = family_;
    if (vkCreateShaderModule(device_, &smi, nullptr, &module_) != VK_SUCCESS ||
        vkCreateDescriptorSetLayout(device_, &dli, nullptr, &set_layout_) != VK_SUCCESS ||
        vkCreatePipelineLayout(device_, &pli, nullptr, &pipeline_layout_) != VK_SUCCESS ||
        vkCreateCommandPool(device_, &cpi, nullptr, &pool_) != VK_SUCCESS) {
      error = "the pipeline's objects could not be made";
      return false;
    }
    VkComputePipelineCreateInfo cci{};
    cci.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    cci.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    cci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cci.stage.module = module_;
    // Has to match the entry point named by -e in the glslang command.
    cci.stage.pName = "main";
    cci.layout = pipeline_layout_;
    if (vkCreateComputePipelines(device_, VK_NULL_HANDLE, 1, &cci, nullptr, &pipeline_) != VK_SUCCESS) {
      error = "vkCreateComputePipelines failed";
      return false;
    }
    return true;
  }

  // Runs the decoder on `bytes` with `decode` into a W x H texture, as
  // ARGB8888 (each channel rounded from its float); false with `error`.
  bool decode(const std::vector<u8>& bytes, const u32 (&constants)[12], u32 w, u32 h, std::vector<u32>& out,
              std::string& error) {
    // Owns everything made for this dispatch and frees it on each return path. It is declared
    // before the first creation so that an early failure is cleaned up as well. The call needs a
    // pipeline from build().
    Run run(*this);
    const VkDeviceSize pixels = VkDeviceSize{w} * h;
    // The result buffer takes 16 bytes a texel, four 32-bit floats, so a 16 x 16 texture needs
    // 4096 bytes. It gets no initial data, as the copy from the image fills it.
    if (!run.buffer(bytes.size(), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, bytes.data(), run.raw, run.raw_memory) ||
        !run.buffer(sizeof constants, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, constants, run.constants,
                    run.constants_memory) ||
        !run.buffer(pixels * 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT, nullptr, run.result, run.result_memory) ||
        !run.image(w, h)) {
      error = "the run's buffers or image could not be made";
      return false;
    }
    // Room for exactly the one set with its three descriptors; the pool is made anew for each call
    // and takes the set with it when Run destroys it.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1}};
    VkDescriptorPoolCreateInfo dpi{};
    dpi.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    dpi.maxSets = 1;
    dpi.poolSizeCount = 3;
    dpi.pPoolSizes = sizes;
    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorSetAllocateInfo dsa{};
    dsa.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    dsa.descriptorSetCount = 1;
    dsa.pSetLayouts = &set_layout_;
    if (vkCreateDescriptorPool(device_, &dpi, nullptr, &run.descriptors) != VK_SUCCESS) return fail(error, "pool");
    dsa.descriptorPool = run.descriptors;
    if (vkAllocateDescriptorSets(device_, &dsa, &set) != VK_SUCCESS) return fail(error, "descriptor set");
    // VK_WHOLE_SIZE binds each buffer to its end, so the range follows the size of the snapshot
    // without being stated again.
    VkDescriptorBufferInfo raw_info{run.raw, 0, VK_WHOLE_SIZE}, constants_info{run.constants, 0, VK_WHOLE_SIZE};
    // No sampler is needed for a storage image, and the layout given must be the one the image is
    // in when the dispatch runs, which the first barrier sees to.
    VkDescriptorImageInfo image_info{VK_NULL_HANDLE, run.view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet writes[3] = {};
    for (u32 i = 0; i < 3; ++i) {
      writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
      writes[i].dstSet = set;
      writes[i].dstBinding = i;
      writes[i].descriptorCount = 1;
    }
    writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    writes[0].pBufferInfo = &raw_info;
    writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    writes[1].pImageInfo = &image_info;
    writes[2].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    writes[2].pBufferInfo = &constants_info;
    vkUpdateDescriptorSets(device_, 3, writes, 0, nullptr);

    VkCommandBuffer cb = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo cba{};
    cba.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cba.commandPool = pool_;
    cba.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cba.commandBufferCount = 1;
    if (vkAllocateCommandBuffers(device_, &cba, &cb) != VK_SUCCESS) return fail(error, "command buffer");
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &begin);
    // A new image starts in the UNDEFINED layout, and a shader can write a storage image only in a
    // layout such as GENERAL. There are no earlier contents to keep and no earlier writes to wait
    // for, hence the empty source access and the top-of-pipe stage.
    VkImageMemoryBarrier to_general{};
    to_general.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    to_general.dstAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    to_general.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    to_general.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    to_general.srcQueueFamilyIndex = to_general.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_general.image = run.texture;
    to_general.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &to_general);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_layout_, 0, 1, &set, 0, nullptr);
    // One group for each 8 x 8 block, rounded up so a partial block still gets one: a width of 16
    // gives 23 / 8 = 2 groups, 8 gives 1, and 12 would give 2.
    vkCmdDispatch(cb, (w + 7) / 8, (h + 7) / 8, 1);
    // The copy of the first barrier keeps its image, range and new layout. With the old layout
    // also GENERAL there is no transition left, only the ordering: the shader's writes must be
    // finished and visible before the transfer reads them.
    VkImageMemoryBarrier to_copy = to_general;
    to_copy.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    to_copy.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    to_copy.oldLayout = VK_IMAGE_LAYOUT_GENERAL;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &to_copy);
    // The row length and image height stay 0, which means tightly packed rows. Texel (x, y)
    // therefore lands at index y * w + x, the order the loop below and the CPU decoder's buffer
    // are compared in.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {w, h, 1};
    vkCmdCopyImageToBuffer(cb, run.texture, VK_IMAGE_LAYOUT_GENERAL, run.result, 1, &copy);
    // Waiting for the queue does not by itself make the copied data visible to the CPU; this
    // barrier does that for the map further down.
    VkMemoryBarrier to_host{};
    to_host.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &to_host, 0, nullptr, 0,
                         nullptr);
    vkEndCommandBuffer(cb);
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cb;
    // Waiting for the whole queue stands in for a fence. After it the result can be read, and Run
    // may destroy the objects the commands used.
    if (vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS || vkQueueWaitIdle(queue_) != VK_SUCCESS) {
      return fail(error, "the dispatch");
    }
    void* mapped = nullptr;
    if (vkMapMemory(device_, run.result_memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) return fail(error, "map");
    // Sized here to w * h texels, so after a success the caller can index it in step with its own
    // buffer.
    out.assign(pixels, 0);
    const auto* f = static_cast<const float*>(mapped);
    // Clamps to 0..1 before scaling and rounds to nearest: 0.5 gives 127.5 and so 128, and 1.0
    // gives 255. fmax returns the other operand for a NaN, which makes it 0.
    const auto byte = [](float c) { return static_cast<u32>(std::lround(std::fmin(std::fmax(c, 0.0f), 1.0f) * 255)); };
    for (VkDeviceSize i = 0; i < pixels; ++i) {
      // The floats lie in memory as R, G, B, A and are packed with alpha on top: (1, 0, 0, 1)
      // becomes 0xFFFF0000.
      out[i] = byte(f[4 * i + 3]) << 24 | byte(f[4 * i]) << 16 | byte(f[4 * i + 1]) << 8 | byte(f[4 * i + 2]);
    }
    vkUnmapMemory(device_, run.result_memory);
    return true;
  }

 private:
  // The objects of one dispatch, destroyed with it.
  struct Run {
    // Holds a reference to the decoder for its device and function pointers, so it must not
    // outlive it.
    explicit Run(VulkanDecoder& v) : vk(v) {}
    // Each handle starts out null and is set only by its creation call, so a run that stopped
    // early frees just what it made. The view goes before its image, and memory goes last, once no
    // buffer or image is bound to it.
    ~Run() {
      VkDevice d = vk.device_;
      if (descriptors) vk.vkDestroyDescriptorPool(d, descriptors, nullptr);
      if (view) vk.vkDestroyImageView(d, view, nullptr);
      if (texture) vk.vkDestroyImage(d, texture, nullptr);
      for (VkBuffer b : {raw, constants, result}) {
        if (b) vk.vkDestroyBuffer(d, b, nullptr);
      }
      for (VkDeviceMemory m : {raw_memory, constants_memory, result_memory, texture_memory}) {
        if (m) vk.vkFreeMemory(d, m, nullptr);
      }
    }
    // Takes the first memory type that the resource allows and that has all the wanted properties.
    // Bit i of memoryTypeBits stands for type i: with the value 6, types 1 and 2 are candidates
    // and type 0 is passed over. There is no second try with a later type if the allocation fails.
    bool memory(const VkMemoryRequirements& req, VkMemoryPropertyFlags want, VkDeviceMemory& out) {
      for (u32 i = 0; i < vk.memory_.memoryTypeCount; ++i) {
        if ((req.memoryTypeBits & (1u << i)) == 0 || (vk.memory_.memoryTypes[i].propertyFlags & want) != want) continue;
        VkMemoryAllocateInfo mai{};
        mai.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        mai.allocationSize = req.size;
        mai.memoryTypeIndex = i;
        return vk.vkAllocateMemory(vk.device_, &mai, nullptr, &out) == VK_SUCCESS;
      }
      return false;
    }
    // The buffer and memory go straight into the caller's Run members, so a failure part way
    // leaves them where the destructor finds them.
    bool buffer(VkDeviceSize size, VkBufferUsageFlags usage, const void* data, VkBuffer& b, VkDeviceMemory& m) {
      VkBufferCreateInfo bci{};
      bci.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
      bci.size = size;
      bci.usage = usage;
      bci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
      if (vk.vkCreateBuffer(vk.device_, &bci, nullptr, &b) != VK_SUCCESS) return false;
      VkMemoryRequirements req;
      vk.vkGetBufferMemoryRequirements(vk.device_, b, &req);
      // Host-visible lets the CPU map the buffer for the upload and the read-back; coherent spares
      // the explicit flush and invalidate calls.
      if (!memory(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, m) ||
          vk.vkBindBufferMemory(vk.device_, b, m, 0) != VK_SUCCESS) {
        return false;
      }
      if (data == nullptr) return true;
      void* p = nullptr;
      if (vk.vkMapMemory(vk.device_, m, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) return false;
      std::memcpy(p, data, size);
      vk.vkUnmapMemory(vk.device_, m);
      return true;
    }
    bool image(u32 w, u32 h) {
      VkImageCreateInfo ici{};
      ici.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
      ici.imageType = VK_IMAGE_TYPE_2D;
      // Four floats a texel match the 16 bytes that decode() reserves in the result buffer. The
      // copy does no conversion, so this format and that size have to change together.
      ici.format = VK_FORMAT_R32G32B32A32_SFLOAT;
      ici.extent = {w, h, 1};
      ici.mipLevels = 1;
      ici.arrayLayers = 1;
      ici.samples = VK_SAMPLE_COUNT_1_BIT;
      ici.tiling = VK_IMAGE_TILING_OPTIMAL;
      // Storage for the shader's writes, transfer source for the copy to the result buffer; both
      // uses must be declared when the image is created.
      ici.usage = VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
      ici.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
      if (vk.vkCreateImage(vk.device_, &ici, nullptr, &texture) != VK_SUCCESS) return false;
      VkMemoryRequirements req;
      vk.vkGetImageMemoryRequirements(vk.device_, texture, &req);
      // No properties are asked for, so any type the image allows will do: the CPU never maps this
      // memory and reads the texels through the result buffer.
      if (!memory(req, 0, texture_memory) ||
          vk.vkBindImageMemory(vk.device_, texture, texture_memory, 0) != VK_SUCCESS) {
        return false;
      }
      VkImageViewCreateInfo vci{};
      vci.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
      vci.image = texture;
      vci.viewType = VK_IMAGE_VIEW_TYPE_2D;
      vci.format = ici.format;
      vci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      return vk.vkCreateImageView(vk.device_, &vci, nullptr, &view) == VK_SUCCESS;
    }
    VulkanDecoder& vk;
    VkBuffer raw = VK_NULL_HANDLE, constants = VK_NULL_HANDLE, result = VK_NULL_HANDLE;
    VkDeviceMemory raw_memory = VK_NULL_HANDLE, constants_memory = VK_NULL_HANDLE, result_memory = VK_NULL_HANDLE;
    VkDeviceMemory texture_memory = VK_NULL_HANDLE;
    VkImage texture = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkDescriptorPool descriptors = VK_NULL_HANDLE;
  };

  // Returns false in every case, so a caller can set the message and give up in a single return
  // statement.
  static bool fail(std::string& error, const char* what) {
    error = std::string("Vulkan failed at ") + what;
    return false;
  }
  template <typename F>
  void load(VkInstance instance, F& f, const char* name) {
    // F is deduced from the member passed in, so the untyped pointer is cast to exactly the type
    // that member was declared with.
    f = reinterpret_cast<F>(get_(instance, name));
    // Only the first missing name is kept, for the message in open(). The pointer itself is
    // stored, not a copy, which the string literals from the macro allow.
    if (f == nullptr && missing_ == nullptr) missing_ = name;
  }

  PFN_vkGetInstanceProcAddr get_ = nullptr;
  const char* missing_ = nullptr;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  // Index of the compute queue family on physical_; the device's queue and the command pool both
  // use it.
  u32 family_ = 0;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  VkShaderModule module_ = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout_ = VK_NULL_HANDLE;
  VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
  VkPipeline pipeline_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;

// Declares a member with the function's own name, so calls read like ordinary Vulkan calls. It is
// null until open() loads it.
#define MLV_VK_FN(name) PFN_##name name = nullptr
  MLV_VK_FN(vkCreateInstance);
  MLV_VK_FN(vkDestroyInstance);
  MLV_VK_FN(vkEnumeratePhysicalDevices);
  MLV_VK_FN(vkGetPhysicalDeviceQueueFamilyProperties);
  MLV_VK_FN(vkGetPhysicalDeviceMemoryProperties);
  MLV_VK_FN(vkGetPhysicalDeviceProperties);
  MLV_VK_FN(vkCreateDevice);
  MLV_VK_FN(vkDestroyDevice);
  MLV_VK_FN(vkDeviceWaitIdle);
  MLV_VK_FN(vkGetDeviceQueue);
  MLV_VK_FN(vkCreateBuffer);
  MLV_VK_FN(vkDestroyBuffer);
  MLV_VK_FN(vkGetBufferMemoryRequirements);
  MLV_VK_FN(vkCreateImage);
  MLV_VK_FN(vkDestroyImage);
  MLV_VK_FN(vkGetImageMemoryRequirements);
  MLV_VK_FN(vkCreateImageView);
  MLV_VK_FN(vkDestroyImageView);
  MLV_VK_FN(vkAllocateMemory);
  MLV_VK_FN(vkFreeMemory);
  MLV_VK_FN(vkBindBufferMemory);
  MLV_VK_FN(vkBindImageMemory);
  MLV_VK_FN(vkMapMemory);
  MLV_VK_FN(vkUnmapMemory);
  MLV_VK_FN(vkCreateShaderModule);
  MLV_VK_FN(vkDestroyShaderModule);
  MLV_VK_FN(vkCreateDescriptorSetLayout);
  MLV_VK_FN(vkDestroyDescriptorSetLayout);
  MLV_VK_FN(vkCreatePipelineLayout);
  MLV_VK_FN(vkDestroyPipelineLayout);
  MLV_VK_FN(vkCreateComputePipelines);
  MLV_VK_FN(vkDestroyPipeline);
  MLV_VK_FN(vkCreateDescriptorPool);
  MLV_VK_FN(vkDestroyDescriptorPool);
  MLV_VK_FN(vkAllocateDescriptorSets);
  MLV_VK_FN(vkUpdateDescriptorSets);
  MLV_VK_FN(vkCreateCommandPool);
  MLV_VK_FN(vkDestroyCommandPool);
  MLV_VK_FN(vkAllocateCommandBuffers);
  MLV_VK_FN(vkBeginCommandBuffer);
  MLV_VK_FN(vkEndCommandBuffer);
  MLV_VK_FN(vkCmdBindPipeline);
  MLV_VK_FN(vkCmdBindDescriptorSets);
  MLV_VK_FN(vkCmdDispatch);
  MLV_VK_FN(vkCmdPipelineBarrier);
  MLV_VK_FN(vkCmdCopyImageToBuffer);
  MLV_VK_FN(vkQueueSubmit);
  MLV_VK_FN(vkQueueWaitIdle);
#undef MLV_VK_FN
};

#endif  // MLV_HAVE_VULKAN_HEADERS

// One texture layout for both decoders.
struct Case {
  const char* name;
  u8 pixel_format;
  u8 scan_order;
  u8 vq;
  u8 mipmapped;
  u8 stride_select;
  u16 width, height;
  u8 palette_selector;
  // The low two bits pick the format of the palette entries; in the cases below 0 is ARGB1555, 1
  // RGB565, 2 ARGB4444 and 3 ARGB8888.
  u8 palette_ctrl;  // PAL_RAM_CTRL
  // Has a default so that only the case with stride_select set needs to give it: 48 there, three
  // times the 16 texels of its width.
  u32 stride = 0;   // TEXT_CONTROL stride in pixels
};

TEST(D3D11ComputeDecoder, TheComputeTextDecodesAsTheCpuDecoderOnVulkan) {
  // GTEST_SKIP returns from the test body, so nothing after it runs.
  if (platform::kHostIsWindows) GTEST_SKIP() << "the compute decoder runs on Vulkan on the native build only";
#if defined(__SANITIZE_ADDRESS__)
  // The driver is not ours: under the address sanitizer its own allocations
  // show as leaks and its shader compiler runs some thirty times slower.
  GTEST_SKIP() << "the Vulkan driver is not run under the address sanitizer (the native build runs this)";
#endif
  std::string why;
  const std::vector<u32> spirv = compute_spirv(why);
  if (spirv.empty()) GTEST_SKIP() << why;
#ifndef MLV_HAVE_VULKAN_HEADERS
  GTEST_SKIP() << "built without the Vulkan headers (libvulkan-dev)";
#else
  VulkanDecoder vk;
  if (!vk.open(why)) GTEST_SKIP() << why;
  std::string error;
  // From here on a failure is a real one and not a skip: the compiler and the device are both
  // present, so the pipeline has to build.
  ASSERT_TRUE(vk.build(spirv, error)) << error;

  // The columns follow the fields of Case: pixel format, scan order, VQ, mipmapped, stride select,
  // width, height, palette selector, palette control and, where needed, the stride. The sizes that
  // are not square would show width and height being swapped.
  static const Case kCases[] = {
      {"ARGB1555 twiddled", 0, 0, 0, 0, 0, 16, 16, 0, 0},
      {"RGB565 scan order, not square", 1, 1, 0, 0, 0, 32, 8, 0, 0},
      {"ARGB4444 twiddled, not square", 2, 0, 0, 0, 0, 8, 32, 0, 0},
      {"RGB565 with the stride register", 1, 1, 0, 0, 1, 16, 8, 0, 0, 48},
      {"YUV422 scan order", 3, 1, 0, 0, 0, 16, 8, 0, 0},
      {"ARGB4444 mipmapped", 2, 0, 0, 1, 0, 16, 16, 0, 0},
      {"RGB565 VQ", 1, 0, 1, 0, 0, 16, 16, 0, 0},
      {"ARGB1555 VQ mipmapped", 0, 0, 1, 1, 0, 16, 16, 0, 0},
      {"4-bit palette, RGB565 entries", 5, 0, 0, 0, 0, 16, 16, 5, 1},
      {"4-bit palette, ARGB4444 entries", 5, 0, 0, 0, 0, 16, 8, 63, 2},
      {"8-bit palette, ARGB8888 entries", 6, 0, 0, 0, 0, 16, 16, 0x20, 3},
      {"8-bit palette, ARGB1555 entries, mipmapped", 6, 0, 0, 1, 0, 16, 16, 0x30, 0},
  };
  // The fixed seed gives the same data on each run, so a mismatch can be repeated. The generator
  // runs on from case to case, so adding or moving a case changes the data of those after it.
  std::mt19937 random(30);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new runtime for each case keeps the registers, palette and cached textures of the one
    // before out of this one.
    auto rt = std::make_unique<DCRuntime>();
    const u32 address = 0x100000;
    // Fills 64 KiB from the texture's address, far more than the uncompressed texels need: the
    // case with the stride spans 48 x 8 texels of 2 bytes, 768 bytes.
    for (u32 i = 0; i < 0x10000; ++i) rt->vram[address + i] = static_cast<u8>(random());
    for (u32& w : rt->palette_ram) w = random();
    // The palette is filled directly above, so its write counter is moved by hand, before any
    // snapshot of the palette is taken.
    rt->palette_writes += 1;
    rt->pal_ram_ctrl = c.palette_ctrl;
    rt->tex_stride = c.stride;
    PVRDeferredState s;
    s.texture = 1;
    s.texture_alpha = 1;
    s.pixel_format = c.pixel_format;
    s.scan_order = c.scan_order;
    s.vq = c.vq;
    s.mipmapped = c.mipmapped;
    s.stride_select = c.stride_select;
    s.palette_selector = c.palette_selector;
    s.tex_width = c.width;
    s.tex_height = c.height;
    s.tex_addr = address;
    const PVRTextureState ts = pvr_texture_state_of(s);
    // The snapshots as the front end takes them for the GPU.
    s.gpu_texture = pvr_cached_texture(*rt, ts);
    s.gpu_palette = pvr_cached_palette(*rt, ts);
    // Taken from the register set for this case, so the state agrees with the palette snapshot
    // taken just above.
    s.palette_format = rt->pal_ram_ctrl & 3;
    ASSERT_TRUE(s.gpu_texture && !s.gpu_texture->empty());
    std::vector<u8> bytes;
    u32 decode[12];
    // Turns the state and its snapshots into the raw bytes and the twelve constants that the
    // shader reads as its storage and uniform buffers.
    ASSERT_TRUE(pvr_gpu_decode_input(*rt, s, bytes, decode));

    std::vector<u32> cpu(size_t{c.width} * c.height);
    // Reads the runtime's own memory where the GPU side works from the snapshots. Nothing writes
    // to the runtime between the two, so both decode the same data.
    pvr_texture_decode(*rt, ts, cpu.data());
    std::vector<u32> gpu;
    ASSERT_TRUE(vk.decode(bytes, decode, c.width, c.height, gpu, error)) << error;
    // cpu.size() is one past the last index and means that no texel differed; the message below
    // tests for it before it indexes either vector.
    size_t off = 0, first = cpu.size();
    for (size_t i = 0; i < cpu.size(); ++i) {
      if (cpu[i] != gpu[i]) {
        off += 1;
        first = std::min(first, i);
      }
    }
    // The texel number is y * width + x: 35 in a texture 16 wide is row 2, column 3. Printing only
    // the first one and the count of all keeps a wholly wrong texture to one line.
    EXPECT_EQ(off, 0u) << "first at texel " << first << ": cpu " << std::hex << (first < cpu.size() ? cpu[first] : 0)
                       << ", gpu " << (first < cpu.size() ? gpu[first] : 0);
    // The texture is not one colour: the comparison can tell.
    EXPECT_NE(std::count(cpu.begin(), cpu.end(), cpu[0]), static_cast<std::ptrdiff_t>(cpu.size()));
  }
#endif
}

}  // namespace
