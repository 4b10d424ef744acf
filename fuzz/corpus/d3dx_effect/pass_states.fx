texture tex0;
technique T { pass P { AlphaBlendEnable = true; SrcBlend = SrcAlpha; ColorOp[0] = SelectArg1;
  ColorOp[99999999999] = Add; TextureFactor = 0xff808080; Lighting = ; ZEnable[ = 1; Bad = compile vs_2_0 f();
  CullMode = None } }
technique U { pass { ZWriteEnable = false; } pass Q { AlphaRef
