shared float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
shared float4 g_vLightDir = {0, 0, -1, 0};
float time : TIME;
texture tex0;
texture tex1 < string UIName = "Detail"; >;
sampler s0 = sampler_state { Texture = <tex0>; MipFilter = LINEAR; };
struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VsOut Vs(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.uv = uv;
    return o;
}
float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }
technique Main
{
    pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
}
