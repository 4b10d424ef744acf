shared float4 tint < string UIName = "tint"; > = {1, 1, 1, 1};
texture tex0 < string file = "a.tga"; >;
sampler s0 = sampler_state { Texture = (tex0); MinFilter = 3; AddressU = 5; BorderColor = 0xFFFFFFFF; MaxAnisotropy = 16; }, s1;
samplerCUBE sky : register(s2);
struct VsOut { float4 pos : POSITION; float3 dir : TEXCOORD0; };
VsOut Vs(float4 pos : POSITION) { VsOut o; o.pos = pos; o.dir = pos.xyz; return o; }
float4 Ps(float3 dir : TEXCOORD0) : COLOR { return texCUBE(sky, dir) * tint + tex2D(s0, dir.xy); }
technique T < int n = 1; > { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }
