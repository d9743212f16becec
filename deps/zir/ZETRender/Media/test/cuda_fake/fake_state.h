/* What the fake CUDA driver and runtime record, read by the tests through
   kor_fake_cuda_state() in the driver library. */
#pragma once

struct KorFakeCudaState {
  void* current;          /* the current context */
  int pushed;             /* contexts pushed and not popped */
  int computeMajor;       /* answered by cuDeviceComputeCapability */
  int mapped;             /* resources mapped and not unmapped */
  int mapCalls;           /* cudaGraphicsMapResources calls so far */
  int failMapAt;          /* that call (1-based) fails; 0 never */
  int registerFails;      /* cudaGraphicsGLRegisterImage answers an error */
  int unregistered;       /* cudaGraphicsUnregisterResource calls */
  int copies;             /* cudaMemcpy2DToArray calls */
  unsigned long copyWidth[4], copyRows[4], copyPitch[4];
  const void* copySource[4];
  int copyKind[4];
};
